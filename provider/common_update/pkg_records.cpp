/*
 * Holds the package records and install flags shared by the provider, and keeps the progress of an
 * update where others can ask for it. update_Pkg_Install_status stores the text of one package,
 * joins the texts of all packages into one line and, in an asynchronous install, rewrites the
 * job's status file with it. getTOVAStatus takes a job id, reads that file back and derives a job
 * state from its words and from what run_started and run_ended recorded. Those two must enclose a
 * run with the same job number. The remaining functions delete what an update leaves behind.
 */
#include "tovaprovider/pkg_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <mutex>
#include <string_view>

#include "tovaprovider/status_dir.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/text_helpers.h"
#include "xcu/c_guard.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcu/strcopy.h"

CMPIBroker *ZAV_VMWarePackageInstallationBroker = nullptr;
PkgRecord pkgInstance[TOVA_PKG_MAX];
// Counts the entries of pkgInstance in use; the record at pkgnum - 1 is the one whose final code
// completes the total status.
int pkgnum = 0;
int PkgSeq[TOVA_PKG_MAX];
// Working space of parsePayloadDeviceIDArray, cleared for each device.
PayloadResult payload_result[TOVA_PAYLOAD_RESULT_MAX];
int filelocation = 0;
int totalstatus = 0;
// Held while the status file is rewritten, so that two threads do not mix their output.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
int is_sync_install = 0;
int is_async_install = 0;
int g_is_backup_update = 0;
int g_is_noreboot_update = 0;
int invoke_client = 1;
// Names the status file being written. getTOVAStatus builds its path from "TOVA-" and the job
// number, so this must read "TOVA-7" for job 7 to be found.
char instanceID[TOVA_INSTANCE_ID_SIZE] = "TOVA";

namespace xcu::provider {

// lstat reports a link as a link, so one in place of the folder fails the S_ISDIR test. A missing
// folder is created for the owner alone and then looked at again, since its name could have
// changed hands in between.
bool status_dir_usable() {
    struct stat st {};
    if (lstat(XCU_TOVA_STATUS_DIR, &st) != 0) {
        if (errno != ENOENT || mkdir(XCU_TOVA_STATUS_DIR, 0700) != 0) {
            return false;
        }
        return lstat(XCU_TOVA_STATUS_DIR, &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Another user's folder, or one everybody may write without the sticky bit,
    // would let that user replace the status files.
    const bool owner_ok = st.st_uid == geteuid() || st.st_uid == 0;
    // Mode 0755 passes, 0777 fails, and 01777 passes because of the sticky bit.
    const bool writers_ok = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
    return S_ISDIR(st.st_mode) && owner_ok && writers_ok;
}

std::string status_file_of(long job_number) {
    return std::string(XCU_TOVA_STATUS_FILE_PREFIX) + "TOVA-" + std::to_string(job_number) + ".txt";
}

// Reads the decimal number after the first hyphen, so "TOVA-12" gives 12. Without digits there
// strtol yields 0; only a null id or one without a hyphen gives nothing.
std::optional<long> job_number_of(const char *job_id) {
    const char *hyphen = job_id != nullptr ? std::strchr(job_id, '-') : nullptr;
    if (hyphen == nullptr) {
        return std::nullopt;
    }
    return std::strtol(hyphen + 1, nullptr, 10);
}

// Lists the codes after which a package still goes on; every other value, unknown and negative
// ones included, counts as final.
bool is_final_code(int code) {
    switch (code) {
        case 0:
        case 10:
        case 15:
        case 60:
        case 61:
        case 62:
            return false;
        default:
            return true;
    }
}

// The words of success are looked for first and win over "running" in the same line. Once the job
// has ended, a leftover "running" no longer gives 4 but falls through to 10.
int job_state_of(std::string_view line, bool ended) {
    if (line.find("successfully") != std::string_view::npos ||
        line.find("already") != std::string_view::npos) {
        return 7;
    }
    if (!ended && (line.find("running") != std::string_view::npos ||
                   line.find("Initialization") != std::string_view::npos)) {
        return 4;
    }
    return 10;
}

// Builds the flag and then each record's status, all followed by a bar: two packages with the
// texts a and b and flag 0 give "0|a|b|".
std::string status_line(int final_flag) {
    std::string line = std::to_string(final_flag) + "|";
    const int count = std::clamp(pkgnum, 0, TOVA_PKG_MAX);
    for (int i = 0; i < count; ++i) {
        line += pkgInstance[i].status;
        line += '|';
    }
    // The line is handed out through buffers of TOVA_STATUS_LINE_SIZE bytes.
    if (line.size() > TOVA_STATUS_LINE_SIZE - 1) {
        line.resize(TOVA_STATUS_LINE_SIZE - 1);
    }
    return line;
}

namespace {

void write_status_file(const std::string &line) {
    const std::string path = std::string(XCU_TOVA_STATUS_FILE_PREFIX) + instanceID + ".txt";
    log_line("Write current status into file");
    log_raw(path + " for async installation.\n");
    log_value("Current result:", line);
    pthread_mutex_lock(&mutex);
    log_line("mutex lock.\n");
    PrivateFile file;
    // If the folder is refused, file stays empty and the failure branch below logs it; the install
    // itself is not told.
    if (status_dir_usable()) {
        file = open_private_file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (file && write_all(file.fd(), line)) {
        log_line("Update async status sucessfully.\n");
    } else {
        log_line("update tova status fail.\n");
    }
    log_line("mutex unlock.\n");
    pthread_mutex_unlock(&mutex);
}

// The first line of the status file, at most TOVA_STATUS_LINE_SIZE - 1 characters.
std::string read_status_line(const std::string &path) {
    const PrivateFile file = open_private_file(path.c_str(), O_RDONLY, 0);
    if (!file) {
        return {};
    }
    char buffer[TOVA_STATUS_LINE_SIZE];
    size_t got = 0;
    // A read may return less than asked, so it is repeated until the end of the file, an error or
    // a full buffer. An interrupted read is tried again, and after an error the part already read
    // is used.
    while (got < sizeof buffer - 1) {
        const ssize_t n = read(file.fd(), buffer + got, sizeof buffer - 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    std::string_view text(buffer, got);
    // The length 2 is given because the set contains a zero byte, at which a plain literal would
    // end.
    text = text.substr(0, text.find_first_of(std::string_view("\n\0", 2)));
    return std::string(text);
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::open_private_file;
using xcu::PrivateFile;
using xcu::write_all;

// Stored atomically because the flag can be set and read from different threads.
extern "C" void set_totalstatus(int value) { std::atomic_ref<int>(totalstatus).store(value); }

extern "C" void update_Pkg_Install_status(int pkgIdx, int code, const char *message) {
    xcu::c_guard([&] {
        if (!valid_pkg_index(pkgIdx)) {
            return;
        }
        log_line("enter update tova status.\n");
        PkgRecord &record = pkgInstance[pkgIdx];
        // trimPackageID edits in place, so it works on a copy and xmlURI stays whole. An xmlURI of
        // "/a/pkg1.xml" with code 60 and message "running" gives the status "pkg1: 60: running".
        char id[TOVA_TEXT_SIZE];
        xcu_strcopy(id, sizeof id, record.xmlURI);
        trimPackageID(id);
        const std::string status =
            std::string(id) + ": " + std::to_string(code) + ": " + (message ? message : "");
        xcu_strcopy(record.status, sizeof record.status, status.c_str());
        log_value("", record.status);
        // With pkgnum at 3, a final code for index 2 gives 1, while the same code for index 1
        // gives 0.
        const int final_flag = pkgIdx == pkgnum - 1 && is_final_code(code) ? 1 : 0;
        const std::string line = status_line(final_flag);
        if (std::atomic_ref<int>(is_async_install).load() == 1) {
            write_status_file(line);
        }
        // Comes after the file is written, so whoever sees the total status at 1 finds the last
        // line already handed to the file.
        set_totalstatus(final_flag);
    });
}

namespace {
// The job number of the current run, 0 when there is none.
std::atomic<long> running_job{0};
// The jobs whose runs this process has seen end.
std::mutex ended_mutex;
std::set<long> ended_jobs;

bool has_ended(long number) {
    std::lock_guard<std::mutex> lock(ended_mutex);
    return ended_jobs.count(number) != 0;
}
}  // namespace

extern "C" void run_started(long number) { running_job.store(number); }

extern "C" void run_ended(long number) {
    {
        // The number is recorded before running_job is cleared. A query that no longer sees the
        // job running therefore finds it among the ended ones.
        std::lock_guard<std::mutex> lock(ended_mutex);
        ended_jobs.insert(number);
    }
    running_job.store(0);
}

// Each path returns 0, so the result cannot be told from the return value. If the id has no hyphen
// or the file gives no line, text and jobState are left untouched.
extern "C" int getTOVAStatus(const char *jobId, int *jobState, char *text, int textSize) {
    return xcu::c_guard(0, [&] {
        const std::optional<long> number = job_number_of(jobId);
        if (!number) {
            return 0;
        }
        const std::string line = read_status_line(status_file_of(*number));
        if (line.empty()) {
            return 0;
        }
        if (text != nullptr && textSize > 0) {
            xcu_strcopy(text, static_cast<size_t>(textSize), line);
        }
        if (status_dir_usable()) {
            const PrivateFile trace =
                open_private_file(XCU_TOVA_STATUS_TRACE_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (trace) {
                const std::string handed = text != nullptr && textSize > 0 ? text : "";
                write_all(trace.fd(),
                          "begin to record " + std::string(jobId) + "-" + handed + "\n");
            }
        }
        // While this job runs the state is 4 whatever the line says, as one finished package may
        // already have put "successfully" into it.
        if (jobState != nullptr) {
            *jobState = running_job.load() == *number ? 4 : job_state_of(line, has_ended(*number));
        }
        return 0;
    });
}

// Gives 1 only when a file was removed; the record of ended jobs is kept.
extern "C" int TOVAStatusCleanup(const char *jobId) {
    return xcu::c_guard(0, [&] {
        const std::optional<long> number = job_number_of(jobId);
        return number && unlink(status_file_of(*number).c_str()) == 0 ? 1 : 0;
    });
}

extern "C" int reset_cimmon(void) {
    return xcu::c_guard(0, [] {
        log_line("Delete the files that left after update.\n");
        // A failure here is only logged; the return value depends on the lock file alone.
        if (util_remove_file(XCU_TOVA_FILESTORE_DIR) == 0) {
            log_line("Successfully to delete files under filestore.\n");
        } else {
            log_line("Fail to delete files under filestore.\n");
        }
        if (unlink(XCU_TOVA_LOCK_FILE_PATH) != 0) {
            log_line("Fail to delete TOVA_LOCK_FILE.\n");
            return 0;
        }
        log_value("Successfully to delete ", XCU_TOVA_LOCK_FILE_PATH);
        return 1;
    });
}

extern "C" int DeleteTovaDebugLog(void) {
    return xcu::c_guard(0, [] {
        log_line("Delete the tova debug log file.\n");
        if (unlink(XCU_TOVA_DEBUG_LOG_PATH) != 0) {
            log_line("Fail to delete tova debug log file.\n");
            return 0;
        }
        log_value("Successfully to delete ", XCU_TOVA_DEBUG_LOG_PATH);
        return 1;
    });
}
