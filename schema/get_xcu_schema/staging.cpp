// The stage tree for every node, from node 0's work tree or from the host's
// saved repository archive.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>

#include "xcu/c_guard.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcuaccess/diag_log.h"
#include "xcuschema/get_xcu_schema.h"

namespace {

constexpr char kNodeDir[] = "mofs/zav/xcu";
constexpr char kArchiveRegFile[] = XCU_XPT_WORK_DIR "var/lib/sfcb/stage/regs/zavxpt.reg";
constexpr char kStageRegFile[] = XCU_XPT_STAGE_DIR "regs/zavxpt.reg";
constexpr char kStageRegTmpFile[] = XCU_XPT_STAGE_DIR "regs/zavxpt.reg.tmp";
constexpr int kMaxNodes = 4;

bool ran(const std::string &command) { return xcu::run_fixed_command(command) == 0; }

FILE *open_stream(const char *path, int flags, const char *stdio_mode) {
    xcu::PrivateFile file = xcu::open_private_file(path, flags, 0644);
    if (!file) {
        return nullptr;
    }
    FILE *stream = fdopen(file.fd(), stdio_mode);
    if (stream != nullptr) {
        file.release();
    }
    return stream;
}

// Without trailing "/", so that lstat looks at a link itself.
std::string folder_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return std::string(path);
}

// A folder of the trees below /tmp: a link or another user's folder there
// would let someone else plant MOF files and registrations that the host's
// CIM server loads, or turn the clearing of a tree onto files elsewhere.
bool private_dir(std::string_view path) { return xcu::is_private_dir(folder_name(path).c_str()); }

bool private_or_missing(std::string_view path) {
    return xcu::is_private_dir_or_missing(folder_name(path).c_str());
}

// Every namespace line of the registration file names all nodes' namespaces.
int rewrite_registration(const std::string &cimv2, const std::string &interop) {
    FILE *in = open_stream(kStageRegFile, O_RDONLY, "r");
    if (in == nullptr) {
        return -1;
    }
    FILE *out = open_stream(kStageRegTmpFile, O_WRONLY | O_CREAT | O_TRUNC, "w");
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
        if (!xcu::open_private_file(kArchiveRegFile, O_RDONLY, 0)) {
            return -1;
        }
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
    if (!private_or_missing(XCU_XPT_DIR) || !private_or_missing(XCU_XPT_WORK_DIR) ||
        xcu::run_fixed_command(std::string("rm -rf ") + XCU_XPT_STAGE_DIR) == -1 ||
        xcu::run_fixed_command(std::string("mkdir -p ") + XCU_XPT_STAGE_DIR + " " +
                               XCU_XPT_WORK_DIR) == -1 ||
        !private_dir(XCU_XPT_DIR) || !private_dir(XCU_XPT_STAGE_DIR) ||
        !private_dir(XCU_XPT_WORK_DIR)) {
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
