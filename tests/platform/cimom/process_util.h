// Running programs from tests: a child with a fixed argument list (no shell),
// its output captured, and a server process stopped by the pid it got.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace xcu::test {

struct RunResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs argv; standard input comes from input_file when one is named.
inline RunResult run(const std::vector<std::string> &argv, const std::string &input_file = "") {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        if (!input_file.empty()) {
            int in = open(input_file.c_str(), O_RDONLY);
            dup2(in, 0);
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Starts a program in the background with its output going to a file.
inline pid_t spawn(const std::vector<std::string> &argv, const std::string &output_file) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Exit code of a child after SIGTERM (-1 if it could not be reaped).
inline int terminate(pid_t pid) {
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace xcu::test
