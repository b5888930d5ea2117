#include "host_network.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "name_check.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"

using namespace xcu::netservice;

namespace {

constexpr int kDhcpReads = 120;
// Room for a command text and one value of an output line.
constexpr size_t kCommandLen = 2 * CMD_OUTPUT_LINE_LEN;

void clear(cmd_output *out) {
    std::memset(out->lines, 0, sizeof out->lines);
    out->count = 0;
}

// Splits a command's output into the lines of a cmd_output: at most
// CMD_OUTPUT_LINES lines of at most CMD_OUTPUT_LINE_LEN - 1 characters, each
// with its line end; the rest of a longer line is passed over so it is never
// taken for a line of its own, and output after the last kept line is read
// but not kept.
class LineSplitter {
   public:
    explicit LineSplitter(cmd_output *out) : out_(out) {}

    void take(std::string_view piece) {
        for (const char c : piece) {
            if (out_ == nullptr || out_->count >= CMD_OUTPUT_LINES) {
                return;
            }
            if (passing_over_) {
                passing_over_ = c != '\n';
                continue;
            }
            char *line = out_->lines[out_->count];
            line[len_++] = c;
            if (c == '\n' || len_ == CMD_OUTPUT_LINE_LEN - 1) {
                passing_over_ = c != '\n';
                end_line();
            }
        }
    }

    // The output ended: a last line without a line end counts too.
    void finish() {
        if (len_ > 0) {
            end_line();
        }
    }

   private:
    void end_line() {
        out_->lines[out_->count][len_] = '\0';
        ++out_->count;
        len_ = 0;
    }

    cmd_output *out_;
    size_t len_ = 0;
    bool passing_over_ = false;
};

// A field of a command output line without the line end GetToken leaves on
// the last field: the line end is never part of a value.
using FieldBuffer = char[CMD_OUTPUT_LINE_LEN];
std::string_view field(FieldBuffer &buf, const char *line, char sep, int index) {
    GetToken(buf, sizeof buf, line, sep, index);
    std::string_view f(buf);
    if (!f.empty() && f.back() == '\n') {
        f.remove_suffix(1);
    }
    return f;
}

// What becomes of a line whose field 0 has not the wanted shape.
enum class Refused {
    dropped,    // the lines after it move up
    left_empty  // it stays in its place, empty, so that every other line keeps its place
};

// Replaces every line by its field 0, keeping only the names of the wanted shape.
template <typename Check>
void keep_names(cmd_output *out, Check is_name, Refused refused) {
    assert(out->count >= 0 && out->count <= CMD_OUTPUT_LINES);
    int kept = 0;
    for (int i = 0; i < out->count; ++i) {
        FieldBuffer buf;
        const std::string_view name = field(buf, out->lines[i], ' ', 0);
        std::memset(out->lines[i], 0, CMD_OUTPUT_LINE_LEN);
        if (is_name(name)) {
            xcu_strcopy(out->lines[kept], CMD_OUTPUT_LINE_LEN, name);
        }
        if (is_name(name) || refused == Refused::left_empty) {
            ++kept;
        }
    }
    out->count = kept;
}

int run(const char *cmd) { return ExecuteCMD(cmd, "r", nullptr); }

// Commands of the removal are shown exactly as they are run.
int run_shown(const char *cmd) {
    std::fputs(cmd, stdout);
    return run(cmd);
}

}  // namespace

extern "C" {

int ExecuteCMD(const char *cmd, const char *mode, cmd_output *out) {
    if (cmd == nullptr || mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) {
        return 1;
    }
    if (out != nullptr) {
        out->count = 0;
    }
    std::fflush(stdout);
    LineSplitter lines(mode[0] == 'r' ? out : nullptr);
    const xcu::CommandOutput keep = [&lines](std::string_view piece) { lines.take(piece); };
    const xcu::CommandEnd end = xcu::run_shell_command(cmd, xcu::command_bound(), &keep);
    if (end.overran) {
        // What an overrun command printed is not an answer.
        if (out != nullptr) {
            clear(out);
        }
        return 1;
    }
    lines.finish();
    return end.started ? 0 : 1;
}

int GetToken(char *dest, size_t dest_size, const char *src, char sep, int index) {
    if (dest == nullptr || src == nullptr) {
        return -1;
    }
    std::string_view s(src);
    s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
    std::string_view f;
    if (index == 0) {
        size_t end = s.find(sep);
        f = s.substr(0, end);
        if (end == std::string_view::npos && !f.empty() && f.back() == '\n') {
            f.remove_suffix(1);
        }
    } else if (index > 0) {
        for (int k = 0; k < index && !s.empty(); ++k) {
            size_t at = s.find(sep);
            s.remove_prefix(at == std::string_view::npos ? s.size() : at);
            s.remove_prefix(std::min(s.find_first_not_of(sep), s.size()));
        }
        f = s.substr(0, s.find(sep));
    }
    xcu_strcopy(dest, dest_size, f);
    return 0;
}

int GetAvailableNics(cmd_output *out) {
    if (out == nullptr) {
        return 1;
    }
    clear(out);
    int rc = ExecuteCMD("esxcfg-nics -l | grep vusb", "r", out);
    // A NIC's place in the list is its number N, whatever the lines before it hold.
    keep_names(
        out, [](std::string_view s) { return is_nic_name(s, kNicNameMax); }, Refused::left_empty);
    return rc;
}

int GetAvailableInterfaces(cmd_output *out) {
    if (out == nullptr) {
        return 1;
    }
    clear(out);
    ExecuteCMD("esxcfg-vmknic -l | grep IPv4 | grep XCU_Network", "r", out);
    keep_names(out, is_interface_name, Refused::dropped);
    return 0;
}

int SetupNetworkInterface(const char *nic, int n) {
    if (nic == nullptr || !is_nic_name(nic, kNicNameMax)) {
        return -1;
    }
    char cmd[kCommandLen];
    std::snprintf(cmd, sizeof cmd, "esxcli network vswitch standard add -v vSwitchUSB%d\n", n);
    if (run(cmd) != 0) {
        return 1;
    }
    std::snprintf(cmd, sizeof cmd,
                  "esxcli network vswitch standard uplink add -u %s -v vSwitchUSB%d\n", nic, n);
    if (run(cmd) != 0) {
        return 1;
    }
    std::snprintf(
        cmd, sizeof cmd,
        "esxcli network vswitch standard portgroup add -p XCU_Network%d -v vSwitchUSB%d\n", n, n);
    if (run(cmd) != 0) {
        return 1;
    }
    std::snprintf(cmd, sizeof cmd, "esxcli network ip interface add -p XCU_Network%d\n", n);
    return run(cmd) != 0 ? 1 : 0;
}

int SetupNetworkWithDHCP(const char *iface) {
    if (iface == nullptr || !is_interface_name(iface)) {
        return 1;
    }
    char cmd[kCommandLen];
    std::snprintf(cmd, sizeof cmd, "esxcli network ip interface ipv4 set -i %s  -t dhcp\n", iface);
    return run(cmd);
}

int GetInterfaceIP(const char *iface, char *addr, cmd_output *scratch) {
    if (iface == nullptr || addr == nullptr) {
        return 1;
    }
    addr[0] = '\0';
    if (!is_interface_name(iface)) {
        return 1;
    }
    cmd_output own;
    cmd_output *out = scratch != nullptr ? scratch : &own;
    clear(out);
    char cmd[kCommandLen];
    std::snprintf(cmd, sizeof cmd, "esxcfg-vmknic -l | grep %s | grep IPv4", iface);
    ExecuteCMD(cmd, "r", out);
    if (out->count > 0) {
        FieldBuffer buf;
        const std::string_view a = field(buf, out->lines[0], ' ', 3);
        if (is_dotted_quad(a)) {
            xcu_strcopy(addr, XCUNT_ADDRESS_LEN, a);
        }
    }
    return 0;
}

int GetESXiIPFromInterface(const char *iface, char *addr) {
    if (addr == nullptr) {
        return 1;
    }
    cmd_output scratch;
    int rc = 1;
    for (int read = 1; read <= kDhcpReads; ++read) {
        rc = GetInterfaceIP(iface, addr, &scratch);
        if (rc != 0 || std::strncmp(addr, "0.0.0.0", 7) != 0) {
            break;
        }
        if (read < kDhcpReads) {
            sleep(1);
        }
    }
    return rc;
}

int GetPortGroupFromESXiIP(const char *addr, char *port_group) {
    if (addr == nullptr || port_group == nullptr) {
        return 1;
    }
    port_group[0] = '\0';
    if (!is_dotted_quad(addr)) {
        return 1;
    }
    cmd_output out;
    clear(&out);
    char cmd[kCommandLen];
    std::snprintf(cmd, sizeof cmd, "esxcfg-vmknic -l | grep %s", addr);
    ExecuteCMD(cmd, "r", &out);
    if (out.count > 0) {
        FieldBuffer buf;
        const std::string_view pg = field(buf, out.lines[0], ' ', 1);
        if (is_port_group_name(pg)) {
            xcu_strcopy(port_group, XCUNT_PORT_GROUP_LEN, pg);
        }
    }
    return 0;
}

int GetNicFromPortGroup(const char *port_group, char *nic) {
    if (port_group == nullptr || nic == nullptr) {
        return 1;
    }
    nic[0] = '\0';
    if (!is_port_group_name(port_group)) {
        return 1;
    }
    cmd_output out;
    clear(&out);
    char cmd[kCommandLen];
    std::snprintf(cmd, sizeof cmd, "esxcfg-vswitch -l | grep %s", port_group);
    ExecuteCMD(cmd, "r", &out);
    if (out.count > 0) {
        FieldBuffer buf;
        const std::string_view uplink = field(buf, out.lines[0], ' ', 3);
        if (is_nic_name(uplink, kUplinkNicMax)) {
            xcu_strcopy(nic, XCUNT_UPLINK_NIC_LEN, uplink);
        }
    }
    return 0;
}

int GetNicFromESXiIP(const char *addr, char *nic) {
    if (nic != nullptr) {
        nic[0] = '\0';
    }
    char port_group[XCUNT_PORT_GROUP_LEN];
    if (GetPortGroupFromESXiIP(addr, port_group) != 0) {
        return -1;
    }
    // An address no interface holds is a lookup that found nothing, not a failure.
    if (port_group[0] != '\0') {
        GetNicFromPortGroup(port_group, nic);
    }
    return 0;
}

int RemoveExistingNetwork(void) {
    std::puts("Enter RemoveExistingNetwork");
    cmd_output ifs;
    GetAvailableInterfaces(&ifs);
    char cmd[kCommandLen];
    for (int i = 0; i < ifs.count; ++i) {
        std::snprintf(cmd, sizeof cmd, "esxcli network ip interface remove -i %s\n", ifs.lines[i]);
        run_shown(cmd);
    }
    for (int n = 0; n < 4; ++n) {
        std::snprintf(
            cmd, sizeof cmd,
            "esxcli network vswitch standard portgroup remove -p XCU_Network%d -v vSwitchUSB%d\n",
            n, n);
        if (run_shown(cmd) == 0) {
            std::snprintf(cmd, sizeof cmd,
                          "esxcli network vswitch standard remove -v vSwitchUSB%d\n", n);
            run_shown(cmd);
        }
    }
    std::snprintf(cmd, sizeof cmd, "rm -rf %s\n", XCU_NODEMAP_PATH);
    run_shown(cmd);
    return 0;
}

}  // extern "C"
