// The xcucimom program's command line: refusing bad configurations with a
// reason and an exit status, and printing password hashes for the
// configuration.
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <set>
#include <sstream>

#include "cimom_fixture.h"
#include "process_util.h"

using namespace xcu::test;

namespace {

// Each case runs the program to its end with run(), which reads until the output pipe closes. A
// configuration that was accepted by mistake would therefore show as a test that hangs, not as a
// wrong exit code.
TEST(Program, RefusesBadStartsWithAReason) {
    TempDir dir;
    // A port that is taken already.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from the initialiser, so bind lets the kernel pick a free one;
    // getsockname then reads it back for the busy configuration.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    std::string busy = (dir.path() / "busy.conf").string();
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the program reads it.
    std::ofstream(busy) << "http = 127.0.0.1:" << ntohs(a.sin_port)
                        << "\nlog_file = " << (dir.path() / "log").string() << "\n";
    std::string bad = (dir.path() / "bad.conf").string();
    std::ofstream(bad) << "http = 127.0.0.1:0\nlog_file = /nonexistent/dir/log\n";
    std::string nolib = (dir.path() / "nolib.conf").string();
    std::ofstream(nolib) << "http = 127.0.0.1:0\npreload = /nonexistent/libx.so\nlog_file = "
                         << (dir.path() / "log").string() << "\n";
    std::string broken = (dir.path() / "broken.conf").string();
    // The bad value stands on the second line of the file, which is the line number the message
    // has to give.
    std::ofstream(broken) << "http = 127.0.0.1:0\nthreads = many\nlog_file = x\n";

    // A call without arguments is a usage error with status 2; a configuration that is refused
    // gives 1.
    const std::tuple<std::vector<std::string>, int, const char *> cases[] = {
        {{XCU_CIMOM_PROGRAM}, 2, "usage: xcucimom"},
        {{XCU_CIMOM_PROGRAM, "--config", (dir.path() / "none.conf").string()}, 1, "can't read"},
        {{XCU_CIMOM_PROGRAM, "--config", broken}, 1, "line 2: bad threads"},
        {{XCU_CIMOM_PROGRAM, "--config", bad}, 1, "can't open the log file"},
        {{XCU_CIMOM_PROGRAM, "--config", busy}, 1, "can't listen on 127.0.0.1:"},
        {{XCU_CIMOM_PROGRAM, "--config", nolib}, 1, "can't preload /nonexistent/libx.so"},
    };
    for (const auto &[argv, code, text] : cases) {
        // If the program can't be executed, run() reports 127, which matches neither expected
        // status.
        RunResult r = run(argv);
        EXPECT_EQ(r.exit_code, code) << r.output;
        EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    }
    // Closed only after the cases have run: closing it earlier would free the port, and the busy
    // configuration could then start.
    close(s);
}

TEST(Program, PrintsAHashThatVerifiesThePassword) {
    TempDir dir;
    std::string in = (dir.path() / "pw").string();
    // The newline ends the input line and is not part of the password, as the check below verifies
    // the hash without it.
    std::ofstream(in) << "open sesame\n";
    RunResult r = run({XCU_CIMOM_PROGRAM, "--hash-password"}, in);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.output.empty());
    // Without a newline, find gives npos and substr takes the whole output.
    std::string line = r.output.substr(0, r.output.find('\n'));
    EXPECT_TRUE(xcu::cimom::verify_password_hash("open sesame", line)) << line;
    EXPECT_EQ(line.find("sesame"), std::string::npos);
}

}  // namespace

namespace {

// The dynamic symbols an artifact defines, besides the C runtime's own.
std::set<std::string> exported(const std::string &file) {
    // nm reads the dynamic symbol table, and --defined-only leaves out what the file merely
    // imports. If nm fails, the set comes back empty and the comparison fails, since each expected
    // set has at least one name.
    RunResult r = run({"nm", "-D", "--defined-only", file});
    std::set<std::string> names;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string addr, kind, name;
        if (!(words >> addr >> kind >> name))
            continue;
        // Global code, initialised data, zeroed data and weak symbols count; nm marks local ones
        // with lower-case letters, which are skipped here.
        if (kind != "T" && kind != "D" && kind != "B" && kind != "W")
            continue;
        // rfind with position 0 can match only at the start, so these are prefix tests.
        if (name.rfind("_init", 0) == 0 || name.rfind("_fini", 0) == 0 ||
            name.rfind("__", 0) == 0 || name.rfind("_edata", 0) == 0 ||
            name.rfind("_end", 0) == 0 || name.rfind("_IO_stdin_used", 0) == 0) {
            continue;
        }
        names.insert(name);
    }
    return names;
}

// Providers share one process: an extra symbol in one can clash with another.
TEST(Program, ArtifactsExportExactlyTheirFixedNames) {
    using Names = std::set<std::string>;
    const std::pair<std::string, Names> cases[] = {
        {XCU_CIMOM_PROGRAM, {"native_clone_CMPIContext"}},
        {XCU_PROVIDER_THING, {"TestThing_Create_InstanceMI", "TestThing_Create_MethodMI"}},
        {XCU_PROVIDER_OTHER, {"TestOther_Create_InstanceMI", "TestOther_Create_MethodMI"}},
        {XCU_PROVIDER_LINK, {"TestLink_Create_AssociationMI"}},
        {XCU_PROVIDER_BULK, {"TestBulk_Create_InstanceMI"}},
    };
    for (const auto &[file, want] : cases) {
        Names got = exported(file);
        // Sanitizer runtimes put their interface into the program, the linker
        // copies of libc data (stderr@GLIBC...).
        for (auto it = got.begin(); it != got.end();) {
            // Mangled C++ names begin with _Z and are dropped too, which leaves the plain C names
            // to compare.
            bool runtime = it->find("san") != std::string::npos || it->rfind("_Z", 0) == 0 ||
                           it->find('@') != std::string::npos;  // copies of libc data
            // erase returns the next valid iterator; incrementing the erased one would be
            // undefined.
            it = runtime ? got.erase(it) : std::next(it);
        }
        // Equality works both ways: a missing entry point fails just as an extra symbol does.
        EXPECT_EQ(got, want) << file;
    }
}

}  // namespace
