// The diagnostic log: one line per message, appended while the flag file exists.
#include "xcuaccess/diag_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "xcu/c_guard.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"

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
    // Created for the running user alone: the lines hold user IDs and addresses.
    const xcu::PrivateFile log =
        xcu::open_private_file(XCU_DIAG_LOG_PATH, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (log) {
        // One write per line keeps lines of concurrent writers whole.
        xcu::write_all(log.fd(), line);
    }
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
