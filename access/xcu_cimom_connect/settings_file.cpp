/*
 * Turns the settings file into an XcuSettings, starting from defaults that stay in force for
 * whatever the file doesn't supply. The file is opened, checked through its descriptor, read whole
 * under a size limit and only then parsed. A file that fails a step is treated as empty text, so
 * callers get a usable result and no error code.
 */
#include "settings_file.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcu/paths.h"
#include "xcu/settings.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/limits.h"

namespace xcuaccess::internal {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxSettingsBytes = 16384;

// Dropping '\r' as well lets a file with CRLF line ends parse the same. Text of blanks only gives
// an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Appends until end of file. False means a read error or too much text, and what was read so far
// stays in text.
bool read_whole(int fd, std::string &text) {
    char buf[4096];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buf, static_cast<size_t>(n));
        // Tested after each append, so memory stays bounded: exactly 16384 bytes pass, while a
        // fifth read that brings the total to 16385 fails.
        if (text.size() > kMaxSettingsBytes) {
            return false;
        }
    }
}

// A value that is too long is dropped, not cut, and leaves the earlier one in place. The log names
// the key but never the value.
void take_credential(std::string_view key, std::string_view value, std::string &into,
                     SettingsLog log) {
    if (value.size() > XCU_CREDENTIAL_LEN) {
        if (log == SettingsLog::on) {
            xcu_log("xcu_cimom_connect : settings: %s longer than 8 characters, ignored",
                    std::string(key).c_str());
        }
        return;
    }
    into.assign(value);
}

// Later lines win over earlier ones with the same key. Lines without '=' and unknown keys are
// passed over without a note.
void parse(std::string_view text, XcuSettings &out, SettingsLog log) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // A last line without a newline gives npos; emptying the text then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Splits at the first '=', so a value may hold more of them: "fallback_password = a=b"
        // gives "a=b".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key == "fallback_userid") {
            take_credential(key, value, out.fallback_userid, log);
        } else if (key == "fallback_password") {
            take_credential(key, value, out.fallback_password, log);
        } else if (key == "trust_store" && !value.empty()) {
            // An empty value is ignored, which keeps the default and so the rule that trust_store
            // is never empty.
            out.trust_store.assign(value);
        }
    }
}

}  // namespace

XcuSettings read_settings(const char *path, SettingsLog log) {
    XcuSettings out;
    out.trust_store = XCU_DEFAULT_TRUST_STORE;
    const char *file = path != nullptr ? path : XCU_SETTINGS_PATH;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test below then refuses.
    const int fd = open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return out;
    }
    struct stat st {};
    std::string text;
    // fstat looks at the open descriptor, so the file checked is the file read even if the path is
    // replaced meanwhile. Mode 0600 passes; 0640 fails on the group read bit.
    const bool private_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (!private_file) {
        if (log == SettingsLog::on) {
            xcu_log("xcu_cimom_connect : settings file %s is not private to root, not used", file);
        }
    } else if (!read_whole(fd, text)) {
        if (log == SettingsLog::on) {
            xcu_log("xcu_cimom_connect : settings file %s can't be read, not used", file);
        }
        // Drops the part already read, so that half a file never sets anything.
        text.clear();
    }
    close(fd);
    parse(text, out, log);
    return out;
}

}  // namespace xcuaccess::internal
