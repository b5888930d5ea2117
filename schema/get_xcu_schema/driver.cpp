/*
 * Runs one step of a schema import whose progress is kept in a state file between runs.
 * run_importer lets run_start read the file first; a status from it ends the run, while nullopt
 * leads to a fork. The parent returns 0 without waiting, and the child goes on in run_child with
 * its own copies of state and remote. The child skips the import, restages the host's saved
 * archive or calls full_import. Later runs learn the result only from the file: "processing" is
 * counted, "ready" is reported with status 1, and other states query the XCU again.
 */
#include "driver.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>
#include <unistd.h>

#include <cmpimacs.h>

#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"
#include "xcuschema/get_xcu_schema.h"

namespace xcu::schema {

namespace {

constexpr int kProcessingLimit = 15;

bool is(const char *value, const char *text) { return std::strcmp(value, text) == 0; }

// The leading decimal digits of a count, as the state file holds it.
int count_of(const char *text) {
    // n stays 0 when there are no digits. "07" gives 7 and "12x" gives 12; a negative or
    // overflowing number gives 0.
    int n = 0;
    const char *end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, n);
    return r.ec == std::errc{} && n >= 0 ? n : 0;
}

// A node table of the child's own, released with it.
class OwnedNodeTable {
   public:
    OwnedNodeTable() = default;
    ~OwnedNodeTable() {
        for (node_entry &e : table_.entries) {
            std::free(e.ipmi_path);
            std::free(e.nic);
            std::free(e.host_addr);
            std::free(e.xcu_addr);
        }
    }
    OwnedNodeTable(const OwnedNodeTable &) = delete;
    OwnedNodeTable &operator=(const OwnedNodeTable &) = delete;
    node_table *get() { return &table_; }

   private:
    // Zeroed, so that the destructor meets null pointers, which free ignores, when filling the
    // table fails early.
    node_table table_{};
};

// Ends the child with state "check" and one log line.
int give_up(StateTables &state, const char *message) {
    state.set(kSchemaState, "check");
    state.write();
    xcu_log("%s", message);
    return -1;
}

int full_import(StateTables &state, const Remote &remote) {
    // The first three failures here write no state: the file stays at "processing", and run_start
    // counts the following runs up to its limit.
    if (cfgnetwork(0) != 0) {
        xcu_log("get_xcu_schema : get_xcu_schema  cfgnetwork fail.");
        return -1;
    }
    OwnedNodeTable table;
    if (InitializeTable(table.get()) != 0) {
        xcu_log("get_xcu_schema : get_xcu_schema InitializeTable fail.");
        return -1;
    }
    if (GetNetTable(table.get()) != 0) {
        xcu_log("get_xcu_schema : get_xcu_schema GetNetTable fail.");
        return -1;
    }
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const int fetched = get_xcu_schema(table.get(), &status);
    if (status.msg != nullptr) {
        CMRelease(status.msg);
    }
    // A listing that failed without a status code fails the import as well.
    if (status.rc != CMPI_RC_OK || fetched != 0) {
        return give_up(state, "Get XCU schema:  child process get xcu schema failed, exit");
    }
    if (porpulate_xcu_reposity(remote.node_count, XCU_XPT_STAGE_TMP_DIR) != 0) {
        return give_up(state, "Get XCU schema:  child process porpulate_xcu_reposity failed, exit");
    }
    // Version and node count are recorded only after staging succeeded, so a failed import cannot
    // make a later child take its schema for one already present.
    state.set(kSchemaState, "ready");
    state.set(kFwVersion, remote.build_id);
    state.set(kNodeNum, remote.node_text);
    state.write();
    xcu_log("Get XCU schema:  child process porpulate_xcu_reposity successfully , exit");
    return 0;
}

}  // namespace

std::optional<int> run_start(StateTables &state, Remote &remote) {
    xcu_log("Get XCU schema: enter");
    if (read_state_file(state, XCU_SCHEMA_STATE_PATH)) {
        xcu_log("Get XCU schema: status is %s ", state.get(kSchemaState));
    }
    if (is(state.get(kSchemaState), "processing")) {
        // An import starts with "0", so the 15th run after it writes "15". The 16th gets 16, which
        // sets the state to "check" and the count to "00"; the run after that can start a new
        // import.
        int count = count_of(state.get(kProcessingTimes)) + 1;
        // A child that died or hangs is given up on after this many runs.
        if (count > kProcessingLimit) {
            state.set(kSchemaState, "check");
            count = 0;
            run_fixed_command("rm -rf " XCU_XPT_DIR " ");
        }
        xcu_log("Get XCU schema: process_time %s %d", state.get(kProcessingTimes), count);
        char times[XCU_STATE_TEXT_LEN];
        std::snprintf(times, sizeof times, "%02d", count);
        state.set(kProcessingTimes, times);
        if (state.write() != 0) {
            xcu_log("Get XCU schema: exit, change schema status failed.");
            return -1;
        }
        return 0;
    }
    if (is(state.get(kSchemaState), "ready")) {
        // Written before 1 is returned, so that a finished tree is announced once; if the write
        // fails, the run returns -1 instead.
        state.set(kSchemaState, "check");
        if (state.write() != 0) {
            xcu_log("Get XCU schema: exit, change schema status to ready failed.");
            return -1;
        }
        xcu_log("Get XCU schema: exit, change schema status to ready successfully.");
        return 1;
    }
    // The file is left as it was, so the next run asks again.
    if (getXCUfromIPMI(remote.build_id, &remote.node_count) != 0) {
        return 0;
    }
    std::snprintf(remote.node_text, sizeof remote.node_text, "%d", remote.node_count);
    // Saved before the fork, so that a run started while the child works counts instead of forking
    // a second child.
    state.set(kSchemaState, "processing");
    state.set(kProcessingTimes, "0");
    if (state.write() != 0) {
        xcu_log("Get XCU schema: exit, change schema status to processing failed.");
        return -1;
    }
    return std::nullopt;
}

int run_child(StateTables &state, const Remote &remote) {
    xcu_log("Get XCU schema: child process enter.");
    // A reply with a zero-length value passes the query and arrives here as an empty identifier.
    if (remote.build_id[0] == '\0') {
        return give_up(state, "Get XCU schema:  child process exit get xcu version failed.");
    }
    xcu_log("Get XCU schema:  child process, The remote xcu version is %s, local is %s",
            remote.build_id, state.get(kFwVersion));
    // With the same version and node count there is nothing to do if the registration file exists.
    // A change from 1 to 2 nodes restages the saved archive without fetching classes. A missing
    // registration file or a failed restaging falls through to the full import.
    if (strcasecmp(remote.build_id, state.get(kFwVersion)) == 0) {
        xcu_log("Get XCU schema:  child process, The remote node is %s, local is %s",
                remote.node_text, state.get(kNodeNum));
        if (is(remote.node_text, state.get(kNodeNum))) {
            if (access(XCU_PASSTHRU_REGISTRATION_PATH, F_OK) == 0) {
                state.set(kSchemaState, "check");
                state.write();
                xcu_log("Get XCU schema:  child process register file already file exist, exit");
                return 0;
            }
        } else if (porpulate_xcu_reposity(remote.node_count, nullptr) == 0) {
            state.set(kSchemaState, "ready");
            state.set(kNodeNum, remote.node_text);
            state.write();
            xcu_log("Get XCU schema:  child process porpulate_xcu_reposity successfully, exit");
            return 0;
        }
    }
    return full_import(state, remote);
}

int run_importer() {
    StateTables state;
    Remote remote;
    if (const auto status = run_start(state, remote)) {
        return *status;
    }
    // Output the parent buffered must not be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        // No child exists to finish the import, so "processing" must not stay in the file.
        state.set(kSchemaState, "check");
        state.write();
        xcu_log("Get XCU schema: exit, fork() failed.");
        return -1;
    }
    if (pid > 0) {
        xcu_log("Get XCU schema: parent exit");
        return 0;
    }
    return run_child(state, remote);
}

}  // namespace xcu::schema
