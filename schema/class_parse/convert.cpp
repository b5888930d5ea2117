// One class into the work tree: the MOF file of its namespace and the common
// registration file, both opened, appended to and closed for every class.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CimClientLib/native.h>

#include "mof_scan.h"
#include "xcu/c_guard.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcu/strcopy.h"
#include "xcuschema/cim_name.h"
#include "xcuschema/class_parse.h"

namespace {

constexpr char kRegDir[] = XCU_XPT_STAGE_TMP_DIR "regs";
constexpr char kRegFile[] = XCU_XPT_STAGE_TMP_DIR "regs/zavxpt.reg";
constexpr char kNodeZeroPrefix[] = "zav/xcu0/";

// The converter's memory across the classes of one run.
char previous_ns[XCU_NS_LEN];
char xpt_ns[XCU_NS_LEN];
char mof_file_name[XCU_PATH_LEN];

int fail(CMPIStatus *status, const char *message) noexcept {
    if (status != nullptr) {
        if (status->msg != nullptr) {
            CMRelease(status->msg);
        }
        status->rc = CMPI_RC_ERR_FAILED;
        status->msg = native_new_CMPIString(message, nullptr);
    }
    return -1;
}

// Makes the directories of a new namespace and names its MOF file.
bool enter_namespace(const char *ns) {
    const std::string_view path(ns);
    if (path.size() >= sizeof previous_ns) {
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string_view segment =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last segment names a directory and a file.
    if (!xcu::schema::is_cim_name(segment)) {
        return false;
    }
    const std::string node_ns = kNodeZeroPrefix + std::string(segment);
    const std::string dir = std::string(XCU_XPT_STAGE_TMP_DIR) + "/mofs/" + node_ns + "/";
    const std::string file = dir + std::string(segment) + ".mof";
    if (node_ns.size() >= sizeof xpt_ns || file.size() >= sizeof mof_file_name) {
        return false;
    }
    if (mkdir_p(dir.c_str()) != 0 || mkdir_p(kRegDir) != 0) {
        return false;
    }
    xcu_strcopy(xpt_ns, sizeof xpt_ns, node_ns);
    xcu_strcopy(previous_ns, sizeof previous_ns, path);
    xcu_strcopy(mof_file_name, sizeof mof_file_name, file);
    return true;
}

// Appends text to the file at path in one write: 0, -1 when the file cannot
// be opened, -2 when the write fails.
int append_file(const char *path, const std::string &text) {
    xcu::PrivateFile file = xcu::open_private_file(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (!file) {
        return -1;
    }
    const bool written = xcu::write_all(file.fd(), text);
    return close(file.release()) == 0 && written ? 0 : -2;
}

int convert(const char *ns, const char *class_name, const char *class_xml, CMPIStatus *status) {
    if (previous_ns[0] == '\0' || strcasecmp(previous_ns, ns) != 0) {
        if (!enter_namespace(ns)) {
            return fail(status, "Create reposity failed");
        }
    }
    // The class's comment line and declaration, written as write_mof_file
    // writes them, in one piece: a failed class leaves its comment line only.
    std::string mof = std::string("// ") + class_name + "\n";
    int association = 0;
    const bool converted = xcu::schema::append_class_mof(mof, class_name, class_xml, association);
    const int written = append_file(mof_file_name, mof);
    if (written == -1) {
        return fail(status, "Open mof file failed");
    }
    if (written != 0 || !converted) {
        return fail(status, "Write mof file failed");
    }
    std::string entry;
    xcu::schema::append_reg_entry(entry, xpt_ns, class_name, association);
    if (append_file(kRegFile, entry) == -1) {
        return fail(status, "Open reg file failed");
    }
    return 0;
}

}  // namespace

extern "C" int convert_to_mof(const char *ns, const char *class_name, const char *class_xml,
                              CMPIStatus *status) {
    if (ns == nullptr) {
        return fail(status, "Create reposity failed");
    }
    // The class name becomes a line of the registration file.
    if (class_name == nullptr || class_xml == nullptr || !xcu::schema::is_cim_name(class_name)) {
        return fail(status, "Write mof file failed");
    }
    return xcu::c_guard([status]() noexcept { return fail(status, "Write mof file failed"); },
                        [&] { return convert(ns, class_name, class_xml, status); });
}

extern "C" void reset_mof_work_tree(void) { previous_ns[0] = '\0'; }

extern "C" int mkdir_p(const char *path) {
    if (path == nullptr) {
        return -1;
    }
    char buf[XCU_PATH_LEN];
    const size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof buf) {
        return -1;
    }
    // The first component is the folder every user shares (/tmp); from the
    // next one down a link, a file or another user's folder in the way would
    // let someone else redirect the tree or plant files in it.
    bool shared = true;
    for (size_t i = 0; i < len; ++i) {
        buf[i] = path[i];
        const bool slash = path[i] == '/';
        if ((!slash || i == 0) && i + 1 != len) {
            continue;
        }
        // Without its trailing "/", so that lstat looks at a link itself.
        buf[slash ? i : i + 1] = '\0';
        struct stat st {};
        if (lstat(buf, &st) != 0 && mkdir(buf, 0755) != 0 && errno != EEXIST) {
            return -1;
        }
        if (!shared && !xcu::is_private_dir(buf)) {
            return -1;
        }
        shared = false;
        buf[i] = path[i];
    }
    return 0;
}
