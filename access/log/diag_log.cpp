// The diagnostic log: one line per message, appended while the flag file exists.
#include "xcuaccess/diag_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcu/paths.h"

namespace {

// asctime text is 24 characters before its line end.
constexpr size_t kStampLen = 24;

std::string time_stamp() {
    const time_t now = time(nullptr);
    struct tm local {};
    char text[64] = {};
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) {
        return std::string(kStampLen, ' ');
    }
    std::string stamp(text);
    stamp.resize(kStampLen, ' ');
    return stamp;
}

// False when the text can't be held (out of memory).
bool format_message(std::string &text, const char *format, va_list args) noexcept {
    va_list again;
    va_copy(again, args);
    bool ok = true;
    const int len = std::vsnprintf(nullptr, 0, format, args);
    try {
        if (len > 0) {
            text.resize(static_cast<size_t>(len) + 1);
            std::vsnprintf(text.data(), text.size(), format, again);
            text.resize(static_cast<size_t>(len));
        }
    } catch (...) {
        ok = false;
    }
    va_end(again);
    return ok;
}

void append_line(const std::string &line) {
    // The log lives in /tmp: never follow a link planted there.
    const int fd =
        open(XCU_DIAG_LOG_PATH, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // One write per line keeps lines of concurrent writers whole.
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

extern "C" void xcu_log(const char *format, ...) {
    struct stat st {};
    if (format == nullptr || stat(XCU_DIAG_LOG_FLAG_PATH, &st) != 0) {
        return;
    }
    std::string message;
    va_list args;
    va_start(args, format);
    const bool ok = format_message(message, format, args);
    va_end(args);
    if (!ok) {
        return;
    }
    try {
        append_line(time_stamp() + " " + message + "\n");
    } catch (...) {
        // Out of memory: the message is lost, the caller goes on.
    }
}
