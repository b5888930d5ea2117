// The stage tree for every node, from node 0's work tree or from the host's
// saved repository archive.
#include <cstdio>
#include <cstring>
#include <string>

#include "xcu/c_guard.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcuaccess/diag_log.h"
#include "xcuschema/get_xcu_schema.h"

namespace {

constexpr char kNodeDir[] = "mofs/zav/xcu";
constexpr char kArchiveRegFile[] = XCU_XPT_WORK_DIR "var/lib/sfcb/stage/regs/zavxpt.reg";
constexpr char kStageRegFile[] = XCU_XPT_STAGE_DIR "regs/zavxpt.reg";
constexpr char kStageRegTmpFile[] = XCU_XPT_STAGE_DIR "regs/zavxpt.reg.tmp";
constexpr int kMaxNodes = 4;

bool ran(const std::string &command) { return xcu::run_fixed_command(command) == 0; }

// Every namespace line of the registration file names all nodes' namespaces.
int rewrite_registration(const std::string &cimv2, const std::string &interop) {
    FILE *in = std::fopen(kStageRegFile, "r");
    if (in == nullptr) {
        return -1;
    }
    FILE *out = std::fopen(kStageRegTmpFile, "w");
    if (out == nullptr) {
        std::fclose(in);
        return -1;
    }
    char line[XCU_REG_LINE_LEN];
    bool ok = true;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string text(line);
        const size_t at = text.find("namespace:");
        if (at != std::string::npos) {
            const size_t rest = at + std::strlen("namespace:");
            if (text.find("cimv2", rest) != std::string::npos) {
                text.replace(rest, std::string::npos, cimv2 + "\n");
            } else if (text.find("interop", rest) != std::string::npos) {
                text.replace(rest, std::string::npos, interop + "\n");
            }
        }
        ok = std::fputs(text.c_str(), out) >= 0 && ok;
    }
    std::fclose(in);
    if (std::fclose(out) != 0 || !ok) {
        return -1;
    }
    return std::rename(kStageRegTmpFile, kStageRegFile);
}

int build(int node_num, const char *schema_path) {
    std::string mof_src;
    std::string reg_src;
    if (schema_path != nullptr) {
        mof_src = std::string(schema_path) + "/mofs/zav/xcu0";
        reg_src = std::string(schema_path) + "/regs";
    } else {
        if (!ran(std::string("tar -zxf ") + XCU_REPOSITORY_ARCHIVE_PATH + " -C " +
                 XCU_XPT_WORK_DIR)) {
            return -1;
        }
        FILE *reg = std::fopen(kArchiveRegFile, "r");
        if (reg == nullptr) {
            return -1;
        }
        std::fclose(reg);
        mof_src = std::string(XCU_XPT_WORK_DIR) + "/var/lib/sfcb/stage/mofs/zav/xcu0";
        reg_src = std::string(XCU_XPT_WORK_DIR) + "var/lib/sfcb/stage/regs";
    }
    // The namespace lines hold four nodes' namespaces; a host has at most four nodes.
    if (node_num < 1 || node_num > kMaxNodes) {
        return -1;
    }
    std::string cimv2;
    std::string interop;
    for (int n = 0; n < node_num; ++n) {
        if (!ran(std::string("mkdir -p ") + XCU_XPT_STAGE_DIR + kNodeDir + std::to_string(n))) {
            return -1;
        }
        cimv2 += " zav/xcu" + std::to_string(n) + "/cimv2";
        interop += " zav/xcu" + std::to_string(n) + "/interop";
    }
    for (int n = 0; n < node_num; ++n) {
        if (!ran("cp -rf " + mof_src + "/* " + XCU_XPT_STAGE_DIR + kNodeDir + std::to_string(n))) {
            return -1;
        }
    }
    if (!ran("cp -rf " + reg_src + " " + XCU_XPT_STAGE_DIR)) {
        return -1;
    }
    return rewrite_registration(cimv2, interop);
}

int stage(int node_num, const char *schema_path) {
    xcu_log("porpulate_xcu_reposity: enter,  node_num %d, schema_path is %s", node_num,
            schema_path != nullptr ? schema_path : "(null)");
    // A tree left from an earlier staging would keep the directories of nodes
    // the server no longer has.
    if (xcu::run_fixed_command(std::string("rm -rf ") + XCU_XPT_STAGE_DIR) == -1 ||
        xcu::run_fixed_command(std::string("mkdir -p ") + XCU_XPT_STAGE_DIR + " " +
                               XCU_XPT_WORK_DIR) == -1) {
        return -1;
    }
    const int result = build(node_num, schema_path);
    std::string clean = std::string("rm -rf ") + XCU_XPT_WORK_DIR + " ";
    if (schema_path != nullptr) {
        clean += schema_path;
    }
    if (result != 0) {
        clean += " " XCU_XPT_STAGE_DIR;
    }
    xcu::run_fixed_command(clean);
    xcu_log("porpulate_xcu_reposity: exit");
    return result == 0 ? 0 : -1;
}

}  // namespace

extern "C" int porpulate_xcu_reposity(int node_num, const char *schema_path) {
    return xcu::c_guard(-1, [&] { return stage(node_num, schema_path); });
}
