// xcupassthru-stage NODES STAGE_DIR SCHEMA_DIR: a staging tree of the host
// CIM server for the pass-through, as the schema importer leaves one, made by
// hand from the XCU's schema: per node N the MOF folders zav/xcuN/cimv2 and
// zav/xcuN/interop below STAGE_DIR/mofs (and zav/cimv2, node 0's XCU), and in
// STAGE_DIR/regs/zavxpt.reg one registration of provider ZAVXPT per root
// class, for all of them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cimom/class_repository.h"
#include "write_text.h"

namespace fs = std::filesystem;

namespace {

using xcu::testbed::passthru::write_text;

// The host namespaces that stand for the XCU namespace root/<leaf>.
std::vector<std::string> host_namespaces(const std::string &leaf, int nodes) {
    std::vector<std::string> out;
    for (int n = 0; n < nodes; ++n) {
        out.push_back("zav/xcu" + std::to_string(n) + "/" + leaf);
    }
    if (leaf == "cimv2") {
        out.push_back("zav/cimv2");
    }
    return out;
}

void stage(int nodes, const fs::path &dir, const fs::path &schema) {
    xcu::cimom::ClassRepository repo;
    const std::vector<std::string> errors = repo.load_tree(schema);
    if (!errors.empty()) {
        throw std::runtime_error("the XCU's schema can't be loaded: " + errors.front());
    }
    // A class of both XCU namespaces gets one entry for all its host namespaces.
    std::map<std::string, std::pair<bool, std::string>> entries;
    for (const std::string &xcu_ns : repo.namespaces()) {
        const std::string leaf = xcu_ns.substr(xcu_ns.rfind('/') + 1);
        const fs::path source = fs::absolute(schema / xcu_ns / (leaf + ".mof"));
        std::string namespaces;
        for (const std::string &ns : host_namespaces(leaf, nodes)) {
            write_text(dir / "mofs" / ns / (leaf + ".mof"),
                       "#pragma include (\"" + source.string() + "\")\n");
            namespaces += " " + ns;
        }
        for (const std::string &cls : repo.subclass_names(xcu_ns, "", false)) {
            auto &[association, where] = entries[cls];
            association = repo.find_class(xcu_ns, cls)->is_association();
            where += namespaces;
        }
    }
    std::string reg = "# The pass-through serves every class of the XCU's namespaces.\n";
    for (const auto &[cls, entry] : entries) {
        reg += "[" + cls + "]\n   provider: ZAVXPT\n   location: xcupassthru\n   type: " +
               (entry.first ? "association " : "") + "instance method\n" +
               "   group: xcupassthru\n   namespace:" + entry.second + "\n";
    }
    write_text(dir / "regs" / "zavxpt.reg", reg);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: xcupassthru-stage NODES STAGE_DIR SCHEMA_DIR\n";
        return 2;
    }
    try {
        const int nodes = std::atoi(argv[1]);
        if (nodes < 1 || nodes > 4) {
            throw std::runtime_error("NODES is 1 to 4");
        }
        stage(nodes, argv[2], argv[3]);
    } catch (const std::exception &e) {
        std::cerr << "xcupassthru-stage: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
