// Files of the simulated host: the mapping file, the flags and the diagnostic
// log, read back whole so that tests compare exact texts.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "xcu/paths.h"

namespace xcu::test {

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::optional<std::string> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline void remove_file(const std::string &path) { unlink(path.c_str()); }

// The node mapping file as XCUNTService writes it.
struct Row {
    int node;
    int logic_id;
    std::string dev_path;
    std::string nic;
    std::string esxi_ip;
    std::string xcu_ip;
};

inline std::string stamp_line(long stamp) {
    return "XCU IN-Band Network Mappings: " + std::to_string(stamp) + "\n";
}

inline std::string header_line() {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-20s%-20s%-20s%-20s%-20s%-20s\n", "Node", "LogicID", "DevPath",
                  "NIC", "ESXiIP", "XCUIP");
    return buf;
}

inline std::string row_line(const Row &r) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-20d%-20d%-20s%-20s%-20s%-20s\n", r.node, r.logic_id,
                  r.dev_path.c_str(), r.nic.c_str(), r.esxi_ip.c_str(), r.xcu_ip.c_str());
    return buf;
}

// A row with one blank between its values, for values too long for their
// 20-character column (which would otherwise run into the next one).
inline std::string spaced_row_line(const Row &r) {
    return std::to_string(r.node) + " " + std::to_string(r.logic_id) + " " + r.dev_path + " " +
           r.nic + " " + r.esxi_ip + " " + r.xcu_ip + "\n";
}

inline Row node_row(int n) {
    const std::string subnet = "169.254." + std::to_string(95 + n) + ".";
    return Row{n,
               n,
               "/dev/ipmi" + std::to_string(n),
               "vusb" + std::to_string(n),
               subnet + "120",
               subnet + "118"};
}

inline std::string map_text(long stamp, const std::vector<Row> &rows) {
    std::string text = stamp_line(stamp) + header_line();
    for (const Row &r : rows) {
        text += row_line(r);
    }
    return text;
}

inline void write_map(long stamp, const std::vector<Row> &rows) {
    write_file(XCU_NODEMAP_PATH, map_text(stamp, rows));
}

// The diagnostic log, switched on for the test and read back as messages:
// each line with its time stamp and blank removed, and the empty lines that
// messages with a line end of their own leave behind.
class DiagLog {
   public:
    DiagLog() {
        remove_file(XCU_DIAG_LOG_PATH);
        write_file(XCU_DIAG_LOG_FLAG_PATH, "");
    }
    ~DiagLog() {
        remove_file(XCU_DIAG_LOG_FLAG_PATH);
        remove_file(XCU_DIAG_LOG_PATH);
    }
    DiagLog(const DiagLog &) = delete;
    DiagLog &operator=(const DiagLog &) = delete;

    void clear() { remove_file(XCU_DIAG_LOG_PATH); }

    std::string text() const { return read_file(XCU_DIAG_LOG_PATH).value_or(""); }

    std::vector<std::string> messages() const {
        static const std::regex stamp(
            "^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} ");
        std::vector<std::string> out;
        std::istringstream in(text());
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(std::regex_search(line, stamp) ? line.substr(25) : line);
        }
        return out;
    }

    std::string last_message() const {
        const auto m = messages();
        return m.empty() ? std::string() : m.back();
    }
};

}  // namespace xcu::test
