/*
 * Appends text to the debug log, opening the file anew for each write. Text is dropped silently
 * when the file cannot be opened.
 */
#include "tovaprovider/debug_log.h"

#include <fcntl.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "tovaprovider/pkg_records.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"

namespace xcu::provider {

void log_raw(std::string_view text) {
    const PrivateFile file =
        open_private_file(XCU_TOVA_DEBUG_LOG_PATH, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file) {
        write_all(file.fd(), text);
    }
}

// Adds a time stamp but no line break, so callers supply their own. Fields are padded with blanks:
// 9:05:07 gives "[ 9: 5: 7] ".
void log_line(std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const int n = std::snprintf(stamp, sizeof stamp, "[%2d:%2d:%2d] ", local.tm_hour, local.tm_min,
                                local.tm_sec);
    std::string line(stamp, n > 0 ? static_cast<size_t>(n) : 0);
    line += text;
    log_raw(line);
}

// Writes twice, so another process may log between label and value.
void log_value(std::string_view label, std::string_view value) {
    log_line(label);
    std::string rest(value);
    rest += '\n';
    log_raw(rest);
}

}  // namespace xcu::provider

extern "C" void debug(const char *text) {
    if (text != nullptr) {
        xcu::provider::log_raw(text);
    }
}
