// The importer's state in memory: the four keys of the state file and their
// values, as two tables of XCU_STATE_TEXT_LEN-byte texts.
#pragma once

#include <cstdio>
#include <string_view>

#include "xcuschema/limits.h"

namespace xcu::schema {

enum StateKey { kSchemaState, kFwVersion, kNodeNum, kProcessingTimes };

struct StateTables {
    char keys[XCU_STATE_ENTRIES][XCU_STATE_TEXT_LEN] = {"SCHEMA_STATE", "FW_VERSION",
                                                        "XCU_NODE_NUM", "PROCESSING_TIMES"};
    char values[XCU_STATE_ENTRIES][XCU_STATE_TEXT_LEN] = {};

    const char *get(StateKey k) const { return values[k]; }
    void set(StateKey k, std::string_view value);
    // write_state_file of all four entries.
    int write() const;
};

// Takes the values of the known keys from one line of the file as read (at
// most XCU_STATE_TEXT_LEN - 1 characters, its line feed included).
void read_state_line(std::string_view line, StateTables &state);

// Reads the file into state: false when it does not exist (state unchanged).
bool read_state_file(StateTables &state, const char *path);

// The lines of an open file, as read_state_file reads them.
void read_state_stream(std::FILE *f, StateTables &state);

}  // namespace xcu::schema
