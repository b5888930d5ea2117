// xcuhostcim-parts PARTS_DIR LIB_DIR STAGE_DIR PROVIDER_DIR [BASE_MOF...]: merges
// every host CIM part PARTS_DIR/<part>/ (mofs/<namespace>/*.mof and
// regs/<part>.reg) into the staging tree STAGE_DIR, installs the libraries
// the registrations of the tree name from LIB_DIR into PROVIDER_DIR, and the
// job library as the scenario's host_cim.job_library asks. Prints that mode,
// so that the starter can hand it to the server.
//
// A namespace that only parts bring gets the BASE_MOF files (qualifier
// declarations, standard classes) included once, in a file that sorts before
// the parts' files; merged files are named part.<part>.*, and what an earlier
// start merged is removed first. A tree without zav/cimv2 gets it as node 0's
// XCU (route_node0).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cimom/class_repository.h"
#include "cimom/registry.h"
#include "write_text.h"

namespace fs = std::filesystem;

namespace {

using xcu::testbed::passthru::write_text;

constexpr char kStandardFile[] = "00_standard.mof";
constexpr char kPartPrefix[] = "part.";
constexpr char kJobLibrary[] = "concretejob";

bool is_mof(const fs::path &p) { return fs::is_regular_file(p) && p.extension() == ".mof"; }

bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What an earlier start merged goes, so that a part removed since is gone
// and every start stages the same tree.
void clear_merged(const fs::path &stage) {
    for (const char *folder : {"mofs", "regs"}) {
        if (!fs::is_directory(stage / folder)) {
            continue;
        }
        std::vector<fs::path> merged;
        for (const auto &e : fs::recursive_directory_iterator(stage / folder)) {
            if (e.is_regular_file() && starts_with(e.path().filename().string(), kPartPrefix)) {
                merged.push_back(e.path());
            }
        }
        for (const fs::path &p : merged) {
            fs::remove(p);
        }
    }
}

std::string standard_mof(const std::vector<fs::path> &base) {
    std::string text = "// Qualifier declarations and standard classes of a host namespace.\n";
    for (const fs::path &file : base) {
        text += "#pragma include (\"" + fs::absolute(file).lexically_normal().string() + "\")\n";
    }
    return text;
}

bool has_mof(const fs::path &folder, const fs::path &except = {}) {
    for (const auto &e : fs::directory_iterator(folder)) {
        if (is_mof(e.path()) && e.path().filename() != except) {
            return true;
        }
    }
    return false;
}

// The part's namespaces: every folder below mofs/ that holds MOF files.
std::vector<fs::path> part_namespaces(const fs::path &mofs) {
    std::vector<fs::path> out;
    if (fs::is_directory(mofs)) {
        for (const auto &e : fs::recursive_directory_iterator(mofs)) {
            if (e.is_directory() && has_mof(e.path())) {
                out.push_back(fs::relative(e.path(), mofs));
            }
        }
    }
    return out;
}

void merge_parts(const fs::path &parts, const fs::path &stage, const std::string &standard) {
    std::vector<fs::path> folders;
    if (fs::is_directory(parts)) {
        for (const auto &e : fs::directory_iterator(parts)) {
            if (e.is_directory()) {
                folders.push_back(e.path());
            }
        }
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path &folder : folders) {
        const std::string part = folder.filename().string();
        for (const fs::path &ns : part_namespaces(folder / "mofs")) {
            const fs::path to = stage / "mofs" / ns;
            fs::create_directories(to);
            if (!has_mof(to, kStandardFile)) {
                write_text(to / kStandardFile, standard);
            }
            for (const auto &e : fs::directory_iterator(folder / "mofs" / ns)) {
                if (is_mof(e.path())) {
                    fs::copy_file(e.path(),
                                  to / (kPartPrefix + part + "." + e.path().filename().string()),
                                  fs::copy_options::overwrite_existing);
                }
            }
        }
        const fs::path reg = folder / "regs" / (part + ".reg");
        if (fs::is_regular_file(reg)) {
            fs::create_directories(stage / "regs");
            fs::copy_file(reg, stage / "regs" / (kPartPrefix + part + ".reg"),
                          fs::copy_options::overwrite_existing);
        }
    }
}

// The package provider reaches node 0's XCU through zav/cimv2. A staging tree
// the schema importer left holds only the per-node namespaces: zav/cimv2 is
// then served as zav/xcu0/cimv2 is, by the same classes and registrations.
void route_node0(const fs::path &stage) {
    const fs::path node0 = stage / "mofs" / "zav" / "xcu0" / "cimv2";
    const fs::path route = stage / "mofs" / "zav" / "cimv2";
    if (!fs::is_directory(node0) || (fs::is_directory(route) && has_mof(route))) {
        return;
    }
    std::vector<fs::path> mofs;
    for (const auto &e : fs::directory_iterator(node0)) {
        if (is_mof(e.path())) {
            mofs.push_back(fs::absolute(e.path()).lexically_normal());
        }
    }
    std::sort(mofs.begin(), mofs.end());
    std::string text = "// zav/cimv2: node 0's XCU, with the classes of zav/xcu0/cimv2.\n";
    for (const fs::path &mof : mofs) {
        text += "#pragma include (\"" + mof.string() + "\")\n";
    }
    write_text(route / (std::string(kPartPrefix) + "route.cimv2.mof"), text);

    xcu::cimom::ProviderRegistry registry;
    registry.add_path(stage / "regs");
    std::string regs = "# zav/cimv2 served as zav/xcu0/cimv2.\n";
    for (const auto &r : registry.entries()) {
        if (std::find(r.namespaces.begin(), r.namespaces.end(), "zav/xcu0/cimv2") ==
            r.namespaces.end()) {
            continue;
        }
        std::string types;
        for (const auto &[kind, name] :
             {std::pair{xcu::cimom::kInstanceProvider, "instance"},
              std::pair{xcu::cimom::kMethodProvider, "method"},
              std::pair{xcu::cimom::kAssociationProvider, "association"}}) {
            if (r.kinds & kind) {
                types += (types.empty() ? "" : " ") + std::string(name);
            }
        }
        regs += "[" + r.class_name + "]\n   provider: " + r.provider +
                "\n   location: " + r.location + "\n   type: " + types +
                "\n   group: " + r.location + "\n   namespace: zav/cimv2\n";
    }
    write_text(stage / "regs" / (std::string(kPartPrefix) + "route.reg"), regs);
}

// sfcb compiles every namespace on top of the host's own standard schema, so a
// staged schema leaves out the standard classes (the importer filters them).
// A namespace whose classes name a superclass it lacks gets the standard
// classes here, in the file that sorts first; its own definitions of a class
// the standard file has then give way to the host's.
void add_standard_where_missing(const fs::path &stage, const std::string &standard) {
    xcu::cimom::ClassRepository repo;
    repo.load_tree(stage / "mofs");
    for (const std::string &ns : repo.namespaces()) {
        bool lacking = false;
        for (const std::string &name : repo.subclass_names(ns, "", true)) {
            const xcu::cimom::CimClass *c = repo.find_class(ns, name);
            if (c && !c->superclass.empty() && !repo.find_class(ns, c->superclass)) {
                lacking = true;
                break;
            }
        }
        const fs::path folder = stage / "mofs" / ns;
        if (lacking && !fs::exists(folder / kStandardFile)) {
            write_text(folder / kStandardFile, standard);
        }
    }
}

void install(const fs::path &from, const fs::path &to) {
    if (!fs::is_regular_file(from)) {
        std::cerr << "xcuhostcim-parts: " << from.string() << " is not built; skipped\n";
        return;
    }
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Every library a registration of the tree names, but the job library, which
// the scenario's mode decides.
void install_providers(const fs::path &stage, const fs::path &lib, const fs::path &provider_dir) {
    xcu::cimom::ProviderRegistry registry;
    for (const std::string &e : registry.add_path(stage / "regs")) {
        std::cerr << "xcuhostcim-parts: " << e << "\n";
    }
    std::set<std::string> locations;
    for (const auto &reg : registry.entries()) {
        if (reg.location.find('/') == std::string::npos && reg.location != kJobLibrary) {
            locations.insert(reg.location);
        }
    }
    for (const std::string &location : locations) {
        const std::string file = "lib" + location + ".so";
        install(lib / file, provider_dir / file);
    }
}

std::string job_library_mode() {
    const char *file = std::getenv("XCU_SCENARIO");
    if (file == nullptr || *file == '\0') {
        return "present";
    }
    std::ifstream in(file);
    const nlohmann::json doc = nlohmann::json::parse(in);
    const auto host = doc.find("host_cim");
    if (host == doc.end() || !host->contains("job_library")) {
        return "present";
    }
    const nlohmann::json &mode = (*host)["job_library"];
    if (!mode.is_string()) {
        throw std::runtime_error("host_cim.job_library is not a string");
    }
    return mode.get<std::string>();
}

void install_job_library(const std::string &mode, const fs::path &lib,
                         const fs::path &provider_dir) {
    const fs::path target = provider_dir / "libconcretejob.so";
    fs::remove(target);
    if (mode == "present" || mode == "refuse") {
        install(lib / "libconcretejob.so", target);
    } else if (mode == "no_symbol") {
        install(lib / "libconcretejob_nosymbol.so", target);
    } else if (mode != "missing") {
        throw std::runtime_error("host_cim.job_library: unknown mode \"" + mode + "\"");
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::cerr
            << "usage: xcuhostcim-parts PARTS_DIR LIB_DIR STAGE_DIR PROVIDER_DIR [BASE_MOF...]\n";
        return 2;
    }
    try {
        const fs::path parts = argv[1], lib = argv[2], stage = argv[3], provider_dir = argv[4];
        const std::string mode = job_library_mode();
        clear_merged(stage);
        const std::string standard = standard_mof({argv + 5, argv + argc});
        merge_parts(parts, stage, standard);
        route_node0(stage);
        add_standard_where_missing(stage, standard);
        install_providers(stage, lib, provider_dir);
        install_job_library(mode, lib, provider_dir);
        std::cout << mode << "\n";
    } catch (const std::exception &e) {
        std::cerr << "xcuhostcim-parts: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
