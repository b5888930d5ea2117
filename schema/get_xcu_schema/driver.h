// One run of xcuschema: the state machine around the import, in the steps
// that come before the fork, after it in the child, and the whole run.
#pragma once

#include <optional>

#include "state_file.h"
#include "xcuschema/limits.h"

namespace xcu::schema {

// What the run learnt of the XCU before the fork.
struct Remote {
    char build_id[XCU_BUILD_ID_LEN] = {};
    int node_count = 0;
    char node_text[XCU_NODE_TEXT_LEN] = {};
};

// Reads the state file and decides: the run's exit status, or nullopt when an
// import is due (the state file then says "processing" and remote is filled).
std::optional<int> run_start(StateTables &state, Remote &remote);

// The child's import and its exit status.
int run_child(StateTables &state, const Remote &remote);

// The whole run with the fork: the exit status of the parent or the child.
int run_importer();

}  // namespace xcu::schema
