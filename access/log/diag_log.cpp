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

#include "xcu/c_guard.h"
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

// The text of format and its arguments, given twice: one list measures, the other writes.
std::string format_message(const char *format, va_list args, va_list again) {
    std::string text;
    const int len = std::vsnprintf(nullptr, 0, format, args);
    if (len > 0) {
        text.resize(static_cast<size_t>(len) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(len));
    }
    return text;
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
    va_list args;
    va_list again;
    va_start(args, format);
    va_copy(again, args);
    // Out of memory: the message is lost, the caller goes on.
    xcu::c_guard(
        [&] { append_line(time_stamp() + " " + format_message(format, args, again) + "\n"); });
    va_end(again);
    va_end(args);
}
