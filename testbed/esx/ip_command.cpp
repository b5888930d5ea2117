/*
 * Reads from the environment whether links are simulated, and runs the system's `ip` as a child
 * process, waiting for it to end. run_ip() does not consult links_are_simulated() itself, so its
 * caller has to.
 */
#include "ip_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

extern char **environ;

namespace xcu::testbed::esx {

bool links_are_simulated() {
    const char *dir = std::getenv("XCU_SIM_DIR");
    return dir && *dir;
}

int run_ip(const std::vector<std::string> &args) {
    std::vector<std::string> words = {"ip"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers aim into words, which must therefore not change until the spawn is done.
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    // An ordinary user's PATH often lacks the system folders that hold `ip`.
    for (const char *fallback : {"/usr/sbin/ip", "/sbin/ip"}) {
        // Only a missing program leads to the next path; success or another error is kept as it
        // is.
        if (rc == ENOENT) {
            rc = posix_spawn(&pid, fallback, &actions, nullptr, argv.data(), environ);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace xcu::testbed::esx
