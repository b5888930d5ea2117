/*
 * Moves the importer's state between fixed-size tables and a text file with one key = "value" line
 * per entry. Reading fills in only keys the tables already hold, so the keys must be in place
 * before read_state_file is called. A change made with set stays in memory until write, which
 * replaces the whole file from the tables.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_xcu_schema.h"

namespace xcu::schema {

void StateTables::set(StateKey k, std::string_view value) {
    xcu_strcopy(values[k], sizeof values[k], value);
}

int StateTables::write() const { return write_state_file(keys, values, XCU_STATE_ENTRIES); }

// The scan "%[^ =] = \"%[^\"]\"": a key up to the first blank or "=", any
// white space, "=", any white space, a quote, and a value of at least one
// character up to the next quote (or the end of the line).
void read_state_line(std::string_view line, StateTables &state) {
    // For the line abc = "12" the key ends at 3, the "=" is at 4 and the opening quote at 6, so
    // the value is 12.
    const size_t key_end = line.find_first_of(" =");
    if (key_end == 0 || key_end == std::string_view::npos) {
        return;
    }
    const std::string_view key = line.substr(0, key_end);
    constexpr std::string_view kWhite = " \t\n\v\f\r";
    size_t p = line.find_first_not_of(kWhite, key_end);
    if (p == std::string_view::npos || line[p] != '=') {
        return;
    }
    p = line.find_first_not_of(kWhite, p + 1);
    if (p == std::string_view::npos || line[p] != '"') {
        return;
    }
    const std::string_view rest = line.substr(p + 1);
    const std::string_view value = rest.substr(0, rest.find('"'));
    // An empty value leaves the table entry as it was.
    if (value.empty()) {
        return;
    }
    // An unknown key is ignored, and a later line with the same key replaces the earlier value.
    for (int k = 0; k < XCU_STATE_ENTRIES; ++k) {
        if (key == state.keys[k]) {
            state.set(static_cast<StateKey>(k), value);
        }
    }
}

bool read_state_file(StateTables &state, const char *path) {
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    read_state_stream(f, state);
    std::fclose(f);
    return true;
}

void read_state_stream(std::FILE *f, StateTables &state) {
    char line[XCU_STATE_TEXT_LEN];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        read_state_line(std::string_view(line, std::strlen(line)), state);
    }
}

}  // namespace xcu::schema

namespace {

// A value the line format cannot carry back.
bool writable(const char *value) { return std::strpbrk(value, "\"\r\n") == nullptr; }

int write_file(const char (*keys)[XCU_STATE_TEXT_LEN], const char (*values)[XCU_STATE_TEXT_LEN],
               int count) {
    // All values are tested before the file is opened, because opening it with "w" empties it; a
    // refused value thus leaves the old state in place.
    for (int i = 0; i < count; ++i) {
        if (!writable(values[i])) {
            return -1;
        }
    }
    struct stat st {};
    // EEXIST covers a directory that another process created between the two calls.
    if (stat(XCU_ZAV_CONFIG_DIR, &st) != 0 && mkdir(XCU_ZAV_CONFIG_DIR, 0755) != 0 &&
        errno != EEXIST) {
        return -1;
    }
    FILE *f = std::fopen(XCU_SCHEMA_STATE_PATH, "w");
    if (f == nullptr) {
        return -1;
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        ok = std::fprintf(f, "%s = \"%s\"\n", keys[i], values[i]) > 0 && ok;
    }
    // fclose comes first so that the file is closed even after a failed line, and its result
    // counts because buffered text may fail to be written only here.
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

}  // namespace

extern "C" int write_state_file(const char (*keys)[XCU_STATE_TEXT_LEN],
                                const char (*values)[XCU_STATE_TEXT_LEN], int count) {
    if (keys == nullptr || values == nullptr || count < 0 || count > XCU_STATE_ENTRIES) {
        return -1;
    }
    return write_file(keys, values, count);
}
