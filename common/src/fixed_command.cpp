/*
 * Runs a shell command line under a time limit and reports how it ended. run_fixed_command lets
 * through only lines made of a small character set, then calls run_shell_command with the bound
 * from the settings. That function starts the shell with its output on a pipe, passes the output
 * on until the pipe closes, then polls for the exit status. One WaitBudget covers both phases, so
 * the bound holds for the run as a whole; when it is spent, the shell's process group is killed
 * and the shell reaped.
 */
#include "xcu/fixed_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "xcu/settings_file.h"
#include "xcu/wait_budget.h"

extern char **environ;

namespace xcu {

namespace {

// Quotes, $, ;, |, &, redirections and newlines are all refused, so the shell gets one simple
// command; * stays allowed and is still expanded by it.
bool fixed_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '/' || c == '.' || c == '_' || c == '-' || c == '*';
}

// The two ends of a pipe, closed when the run is over.
class Pipe {
   public:
    Pipe() {
        if (pipe2(fd_, O_CLOEXEC) != 0) {
            fd_[0] = fd_[1] = -1;
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    bool ok() const { return fd_[0] >= 0; }
    int read_end() const { return fd_[0]; }
    int write_end() const { return fd_[1]; }
    void close_read() { close_fd(fd_[0]); }
    void close_write() { close_fd(fd_[1]); }

   private:
    static void close_fd(int &fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    int fd_[2];
};

pid_t spawn_shell(const char *command, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    // Its own group, so that an overrun kills the whole pipeline.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    std::string line(command);
    char *argv[] = {sh, dash_c, line.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, sh, &actions, &attr, argv, environ) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A shell killed by a signal gives 128 plus the signal number, as shells do themselves: SIGKILL,
// 9, becomes 137.
int exit_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The waits between looks at a shell that closed its output but has not
// ended yet: the first short, since it mostly ends at once, then longer.
constexpr std::chrono::milliseconds kFirstExitLook{1};
constexpr std::chrono::milliseconds kLongestExitLook{250};

}  // namespace

std::chrono::milliseconds command_bound() {
    // Read once, on the first call; later edits of the settings file don't change the bound of a
    // running process.
    static const std::chrono::milliseconds bound{
        std::chrono::seconds(read_settings().command_timeout_seconds)};
    return bound;
}

CommandEnd run_shell_command(const char *command, std::chrono::milliseconds bound,
                             const CommandOutput *output) {
    CommandEnd end;
    Pipe out;
    if (command == nullptr || !out.ok()) {
        return end;
    }
    const pid_t pid = spawn_shell(command, out.write_end());
    // The parent must drop its own write end, or read would never return 0 after the shell and its
    // children have closed theirs.
    out.close_write();
    if (pid < 0) {
        return end;
    }
    end.started = true;
    WaitBudget budget(bound);
    char buf[4096];
    bool open = true;
    while (open) {
        pollfd p{out.read_end(), POLLIN, 0};
        if (!budget.wait(&p, 1)) {
            break;
        }
        const ssize_t n = read(out.read_end(), buf, sizeof buf);
        if (n > 0) {
            if (output != nullptr) {
                (*output)(std::string_view(buf, size_t(n)));
            } else {
                ssize_t ignored = write(STDOUT_FILENO, buf, size_t(n));
                (void)ignored;
            }
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    int status = 0;
    pid_t done = 0;
    // If the loop above ended on the budget, open is still true and waitpid is not tried here, so
    // done stays 0 and the run counts as overrun. Otherwise the waits go 1, 2, 4 up to 128 and
    // then 250 ms.
    for (auto look = kFirstExitLook; !open && (done = waitpid(pid, &status, WNOHANG)) == 0;
         look = std::min(2 * look, kLongestExitLook)) {
        if (!budget.wait(nullptr, 0, look) && budget.spent()) {
            break;
        }
    }
    if (done == pid) {
        end.status = exit_status(status);
        return end;
    }
    if (done < 0) {
        return end;  // reaped elsewhere: ended, status unknown
    }
    end.overran = true;
    // The shell leads its group, so the negative pid reaches its children too; the blocking
    // waitpid then collects the killed shell and leaves no zombie.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

int run_fixed_command(std::string_view command) {
    if (command.empty()) {
        return -1;
    }
    for (const char c : command) {
        if (!fixed_character(c)) {
            return -1;
        }
    }
    // A string_view need not end in a NUL, which c_str() supplies.
    const std::string line(command);
    const CommandEnd end = run_shell_command(line.c_str(), command_bound(), nullptr);
    return end.started && !end.overran ? end.status : -1;
}

}  // namespace xcu
