// Each shared library exports exactly the names of its version script: a
// missing name breaks callers, an extra one can clash in a CIM server process.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// Compares three sets of names for each library: the defined dynamic symbols nm prints, the
// entries of the version script, and a list spelled out in the test. Library and script are each
// checked against that list, so a name changed in only one place fails. When nm cannot be started
// the set stays empty, which also fails because both lists have entries.
std::set<std::string> exported(const std::string &lib) {
    std::set<std::string> names;
    FILE *p = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
    if (p == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        // "<address> <kind> <name>[@@version]"; version nodes have kind A.
        char kind = 0;
        char name[400] = "";
        if (std::sscanf(line, "%*s %c %399s", &kind, name) != 2 || kind == 'A')
            continue;
        std::string n = name;
        // Without an '@', find() gives npos and the whole name is kept; "cmciConnect@@V1" would
        // become "cmciConnect".
        names.insert(n.substr(0, n.find('@')));
    }
    pclose(p);
    return names;
}

std::set<std::string> listed(const std::string &map) {
    std::ifstream in(map);
    std::set<std::string> names;
    // Only an indented name alone on its line and ended by a semicolon counts, so braces,
    // "global:" and "local: *;" are passed over.
    const std::regex entry(R"(^\s+([A-Za-z_][A-Za-z0-9_]*);\s*$)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, entry))
            names.insert(m[1]);
    }
    return names;
}

TEST(Exports, EachLibraryExportsExactlyItsListedNames) {
    struct Case {
        const char *lib, *map;
        std::set<std::string> expected;
    } cases[] = {
        {XCU_CMPISFCC_LIB,
         XCU_CMPISFCC_MAP,
         {"cmciConnect", "cmciConnect2", "newCMPIObjectPath", "native_new_CMPIInstance",
          "native_new_CMPIArgs", "native_new_CMPIArray", "native_new_CMPIString",
          "native_new_CMPIDateTime", "native_new_CMPIDateTime_fromBinary",
          "native_new_CMPIDateTime_fromChars", "value2Chars"}},
        {XCU_CIMCCLIENT_LIB, XCU_CIMCCLIENT_MAP, {"NewCIMCEnv", "ReleaseCIMCEnv"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lib);
        EXPECT_EQ(listed(c.map), c.expected);
        EXPECT_EQ(exported(c.lib), c.expected);
    }
}

}  // namespace
