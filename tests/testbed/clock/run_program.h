// Runs a program with extra environment settings and collects its exit
// status and output, for tests of the preload libraries.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace xcu::test {

struct Result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh file name under the test's temporary folder.
inline std::string temp_path(const std::string &name) {
    const char *dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    return base + "/xcutest." + std::to_string(getpid()) + "." + name;
}

// The current environment without LD_PRELOAD and XCU_* settings, with `env`
// added; sanitized programs accept a preload ahead of their runtime.
inline Result run(const std::vector<std::string> &argv,
                  const std::map<std::string, std::string> &env) {
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("LD_PRELOAD=", 0) == 0 || s.rfind("XCU_", 0) == 0 ||
            s.rfind("ASAN_OPTIONS=", 0) == 0) {
            continue;
        }
        envs.push_back(s);
    }
    envs.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    for (const auto &[k, v] : env) {
        envs.push_back(k + "=" + v);
    }
    std::vector<char *> cargv, cenv;
    for (const auto &a : argv) {
        cargv.push_back(const_cast<char *>(a.c_str()));
    }
    cargv.push_back(nullptr);
    for (const auto &e : envs) {
        cenv.push_back(const_cast<char *>(e.c_str()));
    }
    cenv.push_back(nullptr);
    const std::string out = temp_path("out"), err = temp_path("err");
    Result r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    }
    r.out = slurp(out);
    r.err = slurp(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

}  // namespace xcu::test
