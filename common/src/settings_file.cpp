/*
 * Reads the settings file into an XcuSettings that starts out with defaults, so a failure still
 * yields a filled-in result. read_settings opens the file, accepts it only if it is a regular file
 * owned by root with no rights for group or others, reads it whole and hands the text to parse,
 * which sends each known key to the check for its kind. A refused value leaves the field as it
 * was. Refusals go to the optional note callback as text that lives only during the call.
 */
#include "xcu/settings_file.h"

#include <cerrno>
#include <charconv>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcu/paths.h"
#include "xcu/settings.h"
#include "xcu/text.h"

namespace xcu {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxSettingsBytes = 16384;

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
        // Exactly 16384 bytes still pass. On a refusal text keeps what was read so far, and the
        // caller must drop it.
        if (text.size() > kMaxSettingsBytes) {
            return false;
        }
    }
}

void take_credential(std::string_view key, std::string_view value, std::string &into,
                     SettingsNote note) {
    if (value.size() > kSettingsCredentialMax) {
        if (note != nullptr) {
            note(("settings: " + std::string(key) + " longer than 8 characters, ignored").c_str());
        }
        return;
    }
    // An empty value is taken too and clears the field.
    into.assign(value);
}

void take_seconds(std::string_view key, std::string_view value, int &into, SettingsNote note) {
    int seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // from_chars stops at the first character that is no digit, so the end check refuses 30s; a
    // plus sign, 0 and numbers too big for int are refused as well.
    if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
        seconds > kSettingsSecondsMax) {
        if (note != nullptr) {
            note(("settings: " + std::string(key) +
                  " not a number of seconds from 1 to 86400, ignored")
                     .c_str());
        }
        return;
    }
    into = seconds;
}

void parse(std::string_view text, XcuSettings &out, SettingsNote note) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first = splits the line, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key == "fallback_userid") {
            take_credential(key, value, out.fallback_userid, note);
        } else if (key == "fallback_password") {
            take_credential(key, value, out.fallback_password, note);
        } else if (key == "trust_store" && !value.empty()) {
            // An empty value skips this branch and keeps the default path.
            out.trust_store.assign(value);
        } else if (key == "connect_search_seconds") {
            take_seconds(key, value, out.connect_search_seconds, note);
        } else if (key == "command_timeout_seconds") {
            take_seconds(key, value, out.command_timeout_seconds, note);
        }
    }
}

}  // namespace

XcuSettings read_settings(const char *path, SettingsNote note) {
    XcuSettings out;
    out.trust_store = XCU_DEFAULT_TRUST_STORE;
    const char *file = path != nullptr ? path : XCU_SETTINGS_PATH;
    // O_NONBLOCK keeps a FIFO at this path from blocking the open; the checks below then refuse
    // it.
    const int fd = open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return out;
    }
    struct stat st {};
    std::string text;
    // Asked of the open descriptor, so the answer is about the file that will be read. Mode 0600
    // passes, 0640 doesn't.
    const bool private_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (!private_file) {
        if (note != nullptr) {
            note(("settings file " + std::string(file) + " is not private to root, not used")
                     .c_str());
        }
    } else if (!read_whole(fd, text)) {
        if (note != nullptr) {
            note(("settings file " + std::string(file) + " can't be read, not used").c_str());
        }
        text.clear();
    }
    close(fd);
    parse(text, out, note);
    return out;
}

}  // namespace xcu
