/*
 * Runs a scenario's commands one after another, then looks at the files they left, and turns each
 * mismatch into a text block for the report. check_scenario drives it: run_command forks and
 * captures the output, judge_check weighs the result, and judge_file reads from disk. Both judges
 * send text through compare_text and return a list of faults, where an empty list means passed.
 * Files are judged after the last check, so they show the combined effect of the commands. No
 * state is kept between calls.
 */
#include "check_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace xcu::testbed {
namespace {

// A descriptor closed when it goes out of scope.
class Fd {
   public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // A copy would close the same number twice, and by then it could belong to another file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

   private:
    int fd_;
};

// On failure both ends stay as they were and errno is left for the caller's message. Close-on-exec
// matters: run_command takes the closing of the error pipe as the sign that exec worked.
bool make_pipe(Fd &read_end, Fd &write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Reads until end of file or the deadline; false at the deadline. The time
// interposer may shorten poll's waits, so the deadline is checked against the
// real clock.
bool read_all(int fd, double deadline, std::string &out) {
    char buf[4096];
    for (;;) {
        double left = deadline - now_seconds();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        // The added millisecond rounds up: with 0.0004 s left the wait is 1 ms rather than 0,
        // which would spin until the deadline.
        int ready = poll(&p, 1, int(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        if (ready <= 0) {
            continue;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file comes once every holder of the write end has closed it, including
            // children the command left running. A read error also ends the capture, keeping what
            // was read so far.
            return true;
        }
    }
}

std::string join(const std::vector<std::string> &argv) {
    std::string s;
    for (const auto &a : argv) {
        if (!s.empty()) {
            s += ' ';
        }
        s += a;
    }
    return s;
}

// The text with every line prefixed, for a readable report; a missing final
// line feed is shown.
std::string quoted(const std::string &text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out += "      | " + line + "\n";
    }
    if (text.empty()) {
        out += "      (empty)\n";
    } else if (text.back() != '\n') {
        out += "      (no line feed at the end)\n";
    }
    return out;
}

std::string first_difference(const std::string &expected, const std::string &actual) {
    size_t line = 1;
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
        if (expected[i] == '\n') {
            ++line;
        }
        ++i;
    }
    return "    first difference in line " + std::to_string(line) + "\n";
}

std::string describe_end(const RunResult &r) {
    if (r.exit) {
        return std::to_string(*r.exit);
    }
    return "killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")";
}

}  // namespace

RunResult run_command(const std::vector<std::string> &argv, double timeout) {
    RunResult r;
    if (argv.empty()) {
        r.error = "empty command";
        return r;
    }
    Fd out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
        r.error = std::string("pipe: ") + strerror(errno);
        return r;
    }
    // Built before the fork, so the child needs no allocation. The pointers refer to argv's own
    // strings, which outlive the exec call.
    std::vector<char *> args;
    for (const auto &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        r.error = std::string("fork: ") + strerror(errno);
        return r;
    }
    if (pid == 0) {
        // Parent and child both set the group, so it exists whichever runs first, before exec and
        // before a kill at the time-out.
        setpgid(0, 0);
        // The duplicate does not inherit close-on-exec, so standard output stays open in the
        // command while the pipe's original descriptors close.
        dup2(out_write.get(), STDOUT_FILENO);
        execvp(args[0], args.data());
        int e = errno;
        (void)!write(err_write.get(), &e, sizeof e);
        // _exit skips the destructors and the flushing of stdio buffers copied from the parent,
        // which would otherwise be output twice.
        _exit(127);
    }
    setpgid(pid, pid);
    // The parent must drop its write ends, or neither pipe would ever reach end of file.
    out_write.reset();
    err_write.reset();
    if (!read_all(out_read.get(), now_seconds() + timeout, r.stdout_text)) {
        // The negative number addresses the whole group, so the command's own children die too.
        // Output read before the deadline is kept.
        kill(-pid, SIGKILL);
        r.timed_out = true;
    }
    int exec_errno = 0;
    // A successful exec closes the write end and this reads 0 bytes; a failed one delivers the
    // child's errno, a full int.
    bool exec_failed = read(err_read.get(), &exec_errno, sizeof exec_errno) == sizeof exec_errno;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Checked only after waitpid, so a child that failed to exec is reaped as well.
    if (exec_failed) {
        r.error = "can't run " + argv[0] + ": " + strerror(exec_errno);
        return r;
    }
    r.started = true;
    if (WIFEXITED(status)) {
        r.exit = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

std::optional<std::string> compare_text(const std::string &expected, bool regex,
                                        const std::string &actual) {
    if (regex) {
        try {
            // The whole text must match, line feeds included: the pattern "ok" does not match
            // "ok\n". The pattern is compiled inside the try, so a malformed one becomes a fault
            // of this comparison and the run goes on.
            if (std::regex_match(actual, std::regex(expected, std::regex::ECMAScript))) {
                return std::nullopt;
            }
        } catch (const std::regex_error &e) {
            return "    bad regex: " + std::string(e.what()) + "\n" + quoted(expected);
        }
        return "    expected text matching the regex:\n" + quoted(expected) + "    actual:\n" +
               quoted(actual);
    }
    if (expected == actual) {
        return std::nullopt;
    }
    return "    expected:\n" + quoted(expected) + "    actual:\n" + quoted(actual) +
           first_difference(expected, actual);
}

std::vector<std::string> judge_check(const Check &check, const RunResult &result) {
    std::vector<std::string> faults;
    if (!result.started) {
        faults.push_back("  " + result.error + "\n");
        return faults;
    }
    if (result.timed_out) {
        faults.push_back("  killed after its time-out of " + std::to_string(int(check.timeout)) +
                         " s\n");
    }
    // Compares two optionals: a command ended by a signal has no exit status and so differs from
    // any expected one. A timed-out command can thus report two faults.
    if (check.exit_status && result.exit != check.exit_status) {
        faults.push_back("  exit status: expected " + std::to_string(*check.exit_status) +
                         ", got " + describe_end(result) + "\n");
    }
    if (check.stdout_text) {
        if (auto diff = compare_text(*check.stdout_text, check.stdout_regex, result.stdout_text)) {
            faults.push_back("  standard output differs:\n" + *diff);
        }
    }
    return faults;
}

std::vector<std::string> judge_file(const std::string &path, const FileCheck &expected) {
    std::vector<std::string> faults;
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing; it then fails
    // at the open below.
    bool exists = lstat(path.c_str(), &st) == 0;
    if (!expected.text) {
        if (exists) {
            faults.push_back("  expected no file, but it exists\n");
        }
        return faults;
    }
    if (!exists) {
        faults.push_back("  expected a file, but it does not exist\n");
        return faults;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        faults.push_back("  can't read it: " + std::string(strerror(errno)) + "\n");
        return faults;
    }
    std::ostringstream content;
    // An empty file inserts nothing and sets content's failbit, but str() still returns the empty
    // text to compare.
    content << in.rdbuf();
    if (auto diff = compare_text(*expected.text, expected.regex, content.str())) {
        faults.push_back("  content differs:\n" + *diff);
    }
    return faults;
}

Report check_scenario(const Scenario &s) {
    Report rep;
    // Faults arrive indented and ending in a line feed, so they are appended unchanged below the
    // title.
    auto record = [&rep](const std::string &title, const std::vector<std::string> &faults) {
        if (faults.empty()) {
            ++rep.passed;
            rep.text += "ok     " + title + "\n";
            return;
        }
        ++rep.failed;
        rep.text += "FAILED " + title + "\n";
        for (const auto &f : faults) {
            rep.text += f;
        }
    };
    for (size_t i = 0; i < s.checks.size(); ++i) {
        const Check &c = s.checks[i];
        RunResult r = run_command(c.run, c.timeout);
        record("check " + std::to_string(i + 1) + ": " + join(c.run), judge_check(c, r));
    }
    for (const auto &[path, f] : s.files) {
        record("file " + path, judge_file(path, f));
    }
    rep.text += std::to_string(rep.passed) + " passed, " + std::to_string(rep.failed) + " failed\n";
    return rep;
}

}  // namespace xcu::testbed
