// Programs that tests and benchmarks of the importer run without a shell:
// openssl for their certificates.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace xcu::test {

// Runs a program with its arguments (standard error dropped): true when it
// exited with 0.
inline bool run_program(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A test CA in dir (ca.pem, ca.key), and key and certificate NAME.pem and
// NAME.key for the subject alternative name san, signed by it.
inline bool make_test_ca(const std::string &dir) {
    return run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + "ca.key", "-out",
                        dir + "ca.pem", "-days", "2", "-subj", "/CN=Test-CA"});
}

inline bool make_signed_cert(const std::string &dir, const std::string &name,
                             const std::string &san) {
    const std::string ext = dir + name + ".ext";
    FILE *f = std::fopen(ext.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "subjectAltName=%s\nbasicConstraints=CA:FALSE\n", san.c_str());
    std::fclose(f);
    return run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + name + ".key",
                        "-out", dir + name + ".csr", "-subj", "/CN=" + name}) &&
           run_program({"openssl", "x509", "-req", "-in", dir + name + ".csr", "-CA",
                        dir + "ca.pem", "-CAkey", dir + "ca.key", "-CAcreateserial", "-days", "2",
                        "-extfile", ext, "-out", dir + name + ".pem"});
}

}  // namespace xcu::test
