/*
 * Keeps CIM classes, qualifier declarations and instances per namespace, loaded from MOF.
 * load_tree turns folders into namespaces and calls load_folder, which gathers the files of a
 * folder into a single document for add_document to store; add_mof reaches the same point from
 * text. Inheritance is worked out on entry: a stored class already holds its inherited members, so
 * a superclass has to be stored before its subclasses, and find_class and get_class need no walk
 * upwards. Namespaces and classes are found through lower-case keys, so case doesn't matter.
 */
#include "cimom/class_repository.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace xcu::cimom {

namespace {

// MOF files larger than this are refused rather than read into memory.
constexpr std::uintmax_t kMaxMofFileSize = 64u * 1024u * 1024u;

// The size is checked first, so an oversized file is refused before it is read. A missing file
// makes file_size fail and ends in the same empty result.
std::optional<std::string> read_file(const std::filesystem::path &p) {
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    if (ec || size > kMaxMofFileSize)
        return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

IncludeResolver file_resolver() {
    return [](const std::string &from, const std::string &name) -> std::optional<IncludedSource> {
        std::filesystem::path p = std::filesystem::path(from).parent_path() / name;
        std::optional<std::string> text = read_file(p);
        if (!text)
            return std::nullopt;
        return IncludedSource{std::move(*text), p.string()};
    };
}

// Adds the inherited qualifiers that pass to subclasses and that the target doesn't already have,
// so a local qualifier wins over an inherited one of the same name. The copies are marked
// propagated, which get_class uses to filter for local ones.
void merge_qualifiers(std::vector<Qualifier> &into, const std::vector<Qualifier> &inherited) {
    for (const auto &q : inherited) {
        if (!q.tosubclass || find_qualifier(into, q.name))
            continue;
        Qualifier copy = q;
        copy.propagated = true;
        into.push_back(std::move(copy));
    }
}

}  // namespace

// Builds the full class from its local definition and a superclass that must itself be resolved,
// since just one level is looked at. With inherited properties A and B and local ones b and C, the
// result is A, b, C: the override takes B's place and C goes to the end. Members defined here get
// this class as origin; inherited ones keep theirs.
CimClass ClassRepository::resolve(const CimClass &local, const CimClass *super) {
    CimClass out;
    out.name = local.name;
    out.superclass = local.superclass;
    out.qualifiers = local.qualifiers;
    if (super) {
        merge_qualifiers(out.qualifiers, super->qualifiers);
        for (auto p : super->properties) {
            p.propagated = true;
            out.properties.push_back(std::move(p));
        }
        for (auto m : super->methods) {
            m.propagated = true;
            out.methods.push_back(std::move(m));
        }
    }
    for (const auto &lp : local.properties) {
        Property p = lp;
        p.class_origin = local.name;
        auto it = std::find_if(out.properties.begin(), out.properties.end(),
                               [&](const Property &x) { return iequals(x.name, p.name); });
        if (it != out.properties.end()) {
            // Qualifiers and the default must be taken from the inherited property before the
            // assignment below overwrites it. The test is on default_given and not on the value,
            // so a default stated in the subclass stays, whatever it is.
            merge_qualifiers(p.qualifiers, it->qualifiers);
            if (!p.default_given) {
                p.default_value = it->default_value;
                p.default_given = it->default_given;
            }
            *it = std::move(p);
        } else {
            out.properties.push_back(std::move(p));
        }
    }
    for (const auto &lm : local.methods) {
        Method m = lm;
        m.class_origin = local.name;
        auto it = std::find_if(out.methods.begin(), out.methods.end(),
                               [&](const Method &x) { return iequals(x.name, m.name); });
        if (it != out.methods.end()) {
            merge_qualifiers(m.qualifiers, it->qualifiers);
            *it = std::move(m);
        } else {
            out.methods.push_back(std::move(m));
        }
    }
    return out;
}

ClassRepository::Namespace *ClassRepository::ns_for(std::string_view ns) {
    auto it = namespaces_.find(to_lower(ns));
    return it == namespaces_.end() ? nullptr : &it->second;
}

const ClassRepository::Namespace *ClassRepository::ns_for(std::string_view ns) const {
    auto it = namespaces_.find(to_lower(ns));
    return it == namespaces_.end() ? nullptr : &it->second;
}

void ClassRepository::add_namespace(const std::string &ns) {
    Namespace &n = namespaces_[to_lower(ns)];
    if (n.name.empty())
        n.name = ns;
}

bool ClassRepository::has_namespace(std::string_view ns) const { return ns_for(ns) != nullptr; }

std::vector<std::string> ClassRepository::namespaces() const {
    std::vector<std::string> out;
    for (const auto &[_, n] : namespaces_) out.push_back(n.name);
    return out;
}

// Classes are stored before instances, so an instance may use a class from the same document. Of
// two classes with the same name the first one stays and the other is reported. A class is
// resolved once: adding a missing superclass in a later call doesn't rebuild the classes stored
// without it.
std::vector<std::string> ClassRepository::add_document(const std::string &ns,
                                                       const MofDocument &doc) {
    add_namespace(ns);
    Namespace &n = *ns_for(ns);
    std::vector<std::string> errors;
    for (const auto &d : doc.qualifier_decls) n.qualifier_decls[to_lower(d.name)] = d;

    // Superclasses may come after their subclasses in the document (or in a
    // later file of the folder): add in rounds until nothing more can be added.
    std::vector<const CimClass *> pending;
    std::set<std::string> seen;
    for (const auto &c : doc.classes) {
        std::string key = to_lower(c.name);
        if (n.classes.count(key) || !seen.insert(key).second) {
            errors.push_back("class " + c.name + " is defined twice in namespace " + ns);
            continue;
        }
        pending.push_back(&c);
    }
    while (!pending.empty()) {
        bool progress = true;
        // For classes in the order C, B, A, where C derives from B and B from A, the first pass
        // stores A, the second B and the third C. A pass that stores nothing ends the loop, and
        // what is left is handled below.
        while (!pending.empty() && progress) {
            progress = false;
            for (auto it = pending.begin(); it != pending.end();) {
                const CimClass &c = **it;
                const CimClass *super = nullptr;
                if (!c.superclass.empty()) {
                    auto s = n.classes.find(to_lower(c.superclass));
                    if (s == n.classes.end()) {
                        ++it;
                        continue;
                    }
                    super = &s->second;
                }
                std::string key = to_lower(c.name);
                n.classes.emplace(key, resolve(c, super));
                n.order.push_back(key);
                it = pending.erase(it);
                progress = true;
            }
        }
        // A staged schema may leave out superclasses (the importer filters
        // classes): a class whose superclass is nowhere (or in a cycle) is
        // kept without inherited members and reported; its subclasses then
        // build on it.
        std::set<std::string> waiting;
        for (const CimClass *c : pending) waiting.insert(to_lower(c->name));
        std::vector<const CimClass *> orphans;
        for (const CimClass *c : pending) {
            // A class whose superclass is itself waiting is held back, as it can still inherit
            // once that one is stored.
            if (!waiting.count(to_lower(c->superclass)))
                orphans.push_back(c);
        }
        // No orphan means that the remaining superclass links run in a cycle. Loading the first
        // class without its superclass breaks it, and also takes a class off the list in this
        // round, so the outer loop ends.
        if (orphans.empty() && !pending.empty())
            orphans.push_back(pending.front());
        for (const CimClass *c : orphans) {
            errors.push_back("class " + c->name + " has the unknown superclass " + c->superclass +
                             " in namespace " + ns + "; loaded without inherited members");
            std::string key = to_lower(c->name);
            n.classes.emplace(key, resolve(*c, nullptr));
            n.order.push_back(key);
            pending.erase(std::find(pending.begin(), pending.end(), c));
        }
    }
    for (const auto &inst : doc.instances) {
        // cls holds inherited members too, so an instance may set properties of superclasses. One
        // unknown property drops the whole instance, but the check runs on so that the others are
        // reported as well.
        const CimClass *cls = find_class(ns, inst.class_name);
        if (!cls) {
            errors.push_back("instance of the unknown class " + inst.class_name + " in namespace " +
                             ns);
            continue;
        }
        bool ok = true;
        for (const auto &[name, _] : inst.properties) {
            if (!cls->find_property(name)) {
                errors.push_back("instance of " + inst.class_name + " sets the unknown property " +
                                 name);
                ok = false;
            }
        }
        if (ok)
            n.instances.push_back(inst);
    }
    return errors;
}

std::vector<std::string> ClassRepository::add_mof(const std::string &ns, std::string_view text,
                                                  const std::string &source,
                                                  const IncludeResolver &resolver) {
    MofDocument doc;
    // The namespace must exist by now, or qualifier_decls would return null below. A MofError from
    // the parser isn't caught here and goes to the caller, with the namespace already added.
    add_namespace(ns);
    parse_mof(text, source, resolver, doc, qualifier_decls(ns));
    return add_document(ns, doc);
}

// Files are parsed one by one but stored as one document, so a class may derive from one in a file
// that sorts later. A file that fails to parse adds nothing, because its results are moved to the
// shared document after parsing succeeds; the other files still load.
std::vector<std::string> ClassRepository::load_folder(const std::string &ns,
                                                      const std::filesystem::path &folder) {
    std::vector<std::string> errors;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".mof")
            files.push_back(e.path());
    }
    if (ec) {
        errors.push_back("can't read the folder " + folder.string() + ": " + ec.message());
        return errors;
    }
    // Directory order is unspecified. Sorting makes it repeatable which declarations a file can
    // see and which of two duplicate classes stays.
    std::sort(files.begin(), files.end());
    add_namespace(ns);
    MofDocument all;
    for (const auto &f : files) {
        std::optional<std::string> text = read_file(f);
        if (!text) {
            errors.push_back("can't read " + f.string());
            continue;
        }
        MofDocument doc;
        try {
            // Declarations of earlier files count for later ones.
            std::map<std::string, QualifierDecl> known = *qualifier_decls(ns);
            for (const auto &d : all.qualifier_decls) known[to_lower(d.name)] = d;
            parse_mof(*text, f.string(), file_resolver(), doc, &known);
        } catch (const MofError &e) {
            errors.push_back(e.what());
            continue;
        }
        std::move(doc.qualifier_decls.begin(), doc.qualifier_decls.end(),
                  std::back_inserter(all.qualifier_decls));
        std::move(doc.classes.begin(), doc.classes.end(), std::back_inserter(all.classes));
        std::move(doc.instances.begin(), doc.instances.end(), std::back_inserter(all.instances));
    }
    std::vector<std::string> more = add_document(ns, all);
    errors.insert(errors.end(), more.begin(), more.end());
    return errors;
}

// The path below the root folder becomes the namespace: a subfolder root/cimv2 gives the namespace
// root/cimv2, and generic_string keeps the forward slashes on any platform. A folder without MOF
// files directly in it is skipped, so one that merely holds other folders makes no namespace.
// Files directly in the root folder are not loaded, since the walk yields what lies below it and
// not the folder itself.
std::vector<std::string> ClassRepository::load_tree(const std::filesystem::path &root) {
    std::vector<std::string> errors;
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        errors.push_back("the repository folder " + root.string() + " does not exist");
        return errors;
    }
    std::vector<std::filesystem::path> folders;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory())
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const auto &folder : folders) {
        bool has_mof = false;
        for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
            if (e.is_regular_file() && e.path().extension() == ".mof")
                has_mof = true;
        }
        if (!has_mof)
            continue;
        std::string ns = std::filesystem::relative(folder, root).generic_string();
        std::vector<std::string> more = load_folder(ns, folder);
        errors.insert(errors.end(), more.begin(), more.end());
    }
    return errors;
}

const CimClass *ClassRepository::find_class(std::string_view ns, std::string_view name) const {
    const Namespace *n = ns_for(ns);
    if (!n)
        return nullptr;
    auto it = n->classes.find(to_lower(name));
    return it == n->classes.end() ? nullptr : &it->second;
}

std::optional<CimClass> ClassRepository::get_class(std::string_view ns, std::string_view name,
                                                   const ClassQuery &q) const {
    const CimClass *c = find_class(ns, name);
    if (!c)
        return std::nullopt;
    // The filters below work on a copy, so the stored class stays complete for later queries.
    CimClass out = *c;
    auto drop_propagated = [](auto &v) {
        v.erase(std::remove_if(v.begin(), v.end(), [](const auto &x) { return x.propagated; }),
                v.end());
    };
    if (q.local_only) {
        drop_propagated(out.properties);
        drop_propagated(out.methods);
        drop_propagated(out.qualifiers);
    }
    // No list means no filter, while an empty list removes all properties. Methods are untouched
    // either way.
    if (q.property_list) {
        const auto &list = *q.property_list;
        out.properties.erase(std::remove_if(out.properties.begin(), out.properties.end(),
                                            [&](const Property &p) {
                                                return std::none_of(list.begin(), list.end(),
                                                                    [&](const auto &n) {
                                                                        return iequals(n, p.name);
                                                                    });
                                            }),
                             out.properties.end());
    }
    if (!q.include_qualifiers) {
        out.qualifiers.clear();
        for (auto &p : out.properties) p.qualifiers.clear();
        for (auto &m : out.methods) {
            m.qualifiers.clear();
            for (auto &par : m.parameters) par.qualifiers.clear();
        }
    }
    if (!q.include_class_origin) {
        for (auto &p : out.properties) p.class_origin.clear();
        for (auto &m : out.methods) m.class_origin.clear();
    }
    return out;
}

// Follows the stored order, in which a superclass comes before the classes that inherited from it.
// With B under A and C under B, asking for A gives B, or B and C when deep. An empty parent gives
// the classes that name no superclass, or the whole namespace when deep. The deep search excludes
// the parent by name, as is_a also holds for a class itself.
std::vector<std::string> ClassRepository::subclass_names(std::string_view ns,
                                                         std::string_view parent, bool deep) const {
    std::vector<std::string> out;
    const Namespace *n = ns_for(ns);
    if (!n)
        return out;
    for (const auto &key : n->order) {
        const CimClass &c = n->classes.at(key);
        bool match = false;
        if (parent.empty()) {
            match = deep || c.superclass.empty();
        } else if (deep) {
            match = !iequals(c.name, parent) && is_a(ns, c.name, parent);
        } else {
            match = iequals(c.superclass, parent);
        }
        if (match)
            out.push_back(c.name);
    }
    return out;
}

// The list starts with the class itself and is empty for an unknown class. The size limit stops
// the walk even if stored superclass names form a cycle, which add_document reports but keeps.
// ns_for can't return null in the loop test, since c was found in that namespace.
std::vector<std::string> ClassRepository::lineage(std::string_view ns, std::string_view cls) const {
    std::vector<std::string> out;
    const CimClass *c = find_class(ns, cls);
    // Superclasses were added before their subclasses (a class with a missing
    // superclass ends the walk), so the walk ends.
    while (c && out.size() <= namespaces_.size() + ns_for(ns)->classes.size()) {
        out.push_back(c->name);
        c = c->superclass.empty() ? nullptr : find_class(ns, c->superclass);
    }
    return out;
}

bool ClassRepository::is_a(std::string_view ns, std::string_view cls,
                           std::string_view ancestor) const {
    for (const auto &name : lineage(ns, cls)) {
        if (iequals(name, ancestor))
            return true;
    }
    return false;
}

const std::vector<MofInstance> &ClassRepository::instances(std::string_view ns) const {
    // Gives an unknown namespace something to refer to, as the method returns a reference.
    static const std::vector<MofInstance> kNone;
    const Namespace *n = ns_for(ns);
    return n ? n->instances : kNone;
}

const std::map<std::string, QualifierDecl> *ClassRepository::qualifier_decls(
    std::string_view ns) const {
    const Namespace *n = ns_for(ns);
    return n ? &n->qualifier_decls : nullptr;
}

}  // namespace xcu::cimom
