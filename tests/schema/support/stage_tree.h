// Trees of the importer for the tests: node 0's work tree as the converter
// leaves it, and the host's saved repository archive made from one.
#pragma once

#include <cstdlib>
#include <string>

#include "support/host_files.h"
#include "xcu/fixed_command.h"

namespace xcu::test {

// A command of the test's own (mkdir, rm, tar): its exit status.
inline int sh(const std::string &command) { return xcu::run_fixed_command(command); }

inline const std::string kCimv2Mof = "// ZAV_A\nclass ZAV_A {\n};\n\n";
inline const std::string kInteropMof = "// CIM_B\nclass CIM_B {\n};\n\n";

inline std::string reg_entry(const std::string &class_name, const std::string &ns) {
    return "[" + class_name +
           "]\n   provider: ZAVXPT\n   location: xcupassthru\n   type: instance method\n"
           "   group: xcupassthru\n   namespace: " +
           ns + "\n";
}

// A work tree below root: mofs/zav/xcu0/{cimv2,interop} and regs/zavxpt.reg.
inline void make_work_tree(const std::string &root, const std::string &cimv2_ns,
                           const std::string &interop_ns) {
    const std::string mofs = root + "/mofs/zav/xcu0";
    sh("mkdir -p " + mofs + "/cimv2 " + mofs + "/interop " + root + "/regs");
    write_file(mofs + "/cimv2/cimv2.mof", kCimv2Mof);
    write_file(mofs + "/interop/interop.mof", kInteropMof);
    write_file(root + "/regs/zavxpt.reg",
               reg_entry("ZAV_A", cimv2_ns) + reg_entry("CIM_B", interop_ns));
}

// /bootbank/cimstgc.tgz holding an earlier staging for two nodes.
inline void make_repository_archive() {
    sh("rm -rf /tmp/archive_src");
    make_work_tree("/tmp/archive_src/var/lib/sfcb/stage", "zav/xcu0/cimv2 zav/xcu1/cimv2",
                   "zav/xcu0/interop zav/xcu1/interop");
    sh("mkdir -p /bootbank");
    sh("tar -zcf /bootbank/cimstgc.tgz -C /tmp/archive_src var");
    sh("rm -rf /tmp/archive_src");
}

}  // namespace xcu::test
