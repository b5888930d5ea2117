// The class repository: per namespace, the classes, qualifier declarations and
// static instances loaded from MOF files. Classes are kept resolved (inherited
// members and qualifiers merged in, marked as propagated). Loading happens
// before the server serves; afterwards the repository is only read, from any
// number of threads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cimom/cim_class.h"
#include "cimom/mof_parser.h"

namespace xcu::cimom {

// What GetClass asks for.
struct ClassQuery {
    bool local_only = true;
    bool include_qualifiers = true;
    bool include_class_origin = false;
    std::optional<std::vector<std::string>> property_list;  // nullopt = all
};

class ClassRepository {
   public:
    // Loads a folder tree: every folder below root that holds *.mof files is a
    // namespace named by its path relative to root (mofs/root/cimv2 ->
    // "root/cimv2"); files directly in root belong to no namespace and are
    // skipped. Returns one message per file or class that could not be
    // loaded; the rest is loaded.
    std::vector<std::string> load_tree(const std::filesystem::path &root);

    // Loads the MOF files of one folder into namespace ns.
    std::vector<std::string> load_folder(const std::string &ns,
                                         const std::filesystem::path &folder);

    // Adds the declarations of MOF texts to ns, in any order of superclasses.
    // Duplicates are refused; a class whose superclass is not there is added
    // without inherited members. Both are reported.
    std::vector<std::string> add_document(const std::string &ns, const MofDocument &doc);

    // Parses one text and adds it; throws MofError on a syntax error.
    std::vector<std::string> add_mof(const std::string &ns, std::string_view text,
                                     const std::string &source,
                                     const IncludeResolver &resolver = {});

    void add_namespace(const std::string &ns);
    bool has_namespace(std::string_view ns) const;
    std::vector<std::string> namespaces() const;

    // The resolved class, or null.
    const CimClass *find_class(std::string_view ns, std::string_view name) const;
    // GetClass: a copy cut down as the query asks; nullopt when unknown.
    std::optional<CimClass> get_class(std::string_view ns, std::string_view name,
                                      const ClassQuery &q) const;

    // Names of the subclasses of parent (all root classes when parent is
    // empty), direct ones only or all descendants, in load order.
    std::vector<std::string> subclass_names(std::string_view ns, std::string_view parent,
                                            bool deep) const;
    // True when cls is ancestor or derives from it.
    bool is_a(std::string_view ns, std::string_view cls, std::string_view ancestor) const;
    // The class followed by its superclasses, up to the root; empty when unknown.
    std::vector<std::string> lineage(std::string_view ns, std::string_view cls) const;

    const std::vector<MofInstance> &instances(std::string_view ns) const;
    const std::map<std::string, QualifierDecl> *qualifier_decls(std::string_view ns) const;

   private:
    struct Namespace {
        std::string name;
        std::map<std::string, CimClass> classes;               // by lower-case name
        std::vector<std::string> order;                        // lower-case names in load order
        std::map<std::string, QualifierDecl> qualifier_decls;  // by lower-case name
        std::vector<MofInstance> instances;
    };

    Namespace *ns_for(std::string_view ns);
    const Namespace *ns_for(std::string_view ns) const;
    static CimClass resolve(const CimClass &local, const CimClass *super);

    std::map<std::string, Namespace> namespaces_;  // by lower-case name
};

}  // namespace xcu::cimom
