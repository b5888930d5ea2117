/*
 * Carries out CIM operations by finding the provider registered for a class and calling it through
 * a lease from the provider manager. An operation takes namespace and class from the object path,
 * checks them, picks one registration or a list of targets, and then makes the provider calls.
 * Providers write straight into the caller's result, except in enumerations, where some answers go
 * through a scratch result to be filtered first. Classes that no instance provider serves can
 * still be read, from the instances declared in the class repository. A query is an enumeration
 * whose result is filtered and projected afterwards. The first status that is not OK ends the
 * operation and is handed to the caller.
 */
#include "cimom/operations.h"

#include <map>
#include <set>

#include "xcunative/objects.h"

#include "cimom/request_arena.h"
#include "cimom/retype.h"
#include "cimom/wql.h"
#include "xcucimxml/cimxml.h"
#include "take_text.h"

namespace xcu::cimom {

namespace {

// Gives an empty string when the instance has no object path, because path_class maps a null path
// to one. The path is owned here, so it is released once its class name has been copied out.
std::string instance_class(const CMPIInstance *inst) {
    CMPIObjectPath *op = inst->ft->getObjectPath(inst, nullptr);
    std::string cls = path_class(op);
    if (op)
        op->ft->release(op);
    return cls;
}

// A provider registered for a class and for classes below it is called for
// each of them, and answers each call with the objects of the whole hierarchy
// below the class it was asked for; an object it gave once in an enumeration
// is not given again.
class Repeats {
   public:
    // Counts the targets per provider and location. The second target with the same key creates an
    // empty set in seen_, and the mere presence of that entry is what repeated() tests. With
    // targets Base and Sub both served by provider P from one location, the count reaches 2 and P
    // is marked; a provider with one target gets no entry.
    template <typename Targets>
    explicit Repeats(const Targets &targets) {
        std::map<std::string, int> calls;
        for (const auto &t : targets) {
            if (++calls[key(*t.reg)] == 2)
                seen_[key(*t.reg)];
        }
    }

    bool repeated(const Registration &r) const { return seen_.count(key(r)) != 0; }

    // True the first time the provider gives this path.
    bool first(const Registration &r, const CMPIObjectPath *op) {
        // Paths are compared by their exact text, so two objects count as the same only if
        // toString gives identical strings. Call this only for a registration that repeated()
        // accepts: indexing seen_ would otherwise create an entry and mark the provider as
        // repeated.
        native::Owned<CMPIString> text(op->ft->toString(op, nullptr));
        return seen_[key(r)].insert(std::string(native::text_of(text.get()))).second;
    }

   private:
    // The class name is left out on purpose of the key: registrations of one provider for
    // different classes must share one set of paths. The newline keeps the two parts apart.
    static std::string key(const Registration &r) { return r.provider + "\n" + r.location; }
    std::map<std::string, std::set<std::string>> seen_;
};

native::Owned<CMPIResult> new_result() {
    return native::Owned<CMPIResult>(native_new_CMPIResult(nullptr));
}

// A MOF value as a string (or an array of strings) property.
void set_text(CMPIInstance *inst, const std::string &name, const CimValue &value) {
    // A null value still sets the property, without a value, so it stays distinct from a property
    // that was never set. The type is CMPI_string here even when the value is declared as an
    // array.
    if (value.null) {
        inst->ft->setProperty(inst, name.c_str(), nullptr, CMPI_string);
        return;
    }
    // Owns the strings for the whole function. The CMPIValue structures below hold only borrowed
    // pointers into it, so it must outlive the calls that set elements and properties.
    std::vector<native::Owned<CMPIString>> strings;
    for (const auto &item : value.items)
        strings.emplace_back(native_new_CMPIString(item.c_str(), nullptr));
    CMPIValue v{};
    if (!value.array) {
        // A scalar that is not null but has no items leaves the property unset. With several items
        // only the first is used: items "a" and "b" give the property "a".
        if (strings.empty())
            return;
        v.string = strings[0].get();
        inst->ft->setProperty(inst, name.c_str(), &v, CMPI_string);
        return;
    }
    // An array without items is not treated like null: it becomes an array property of length 0.
    native::Owned<CMPIArray> arr(
        native_new_CMPIArray(static_cast<CMPICount>(strings.size()), CMPI_string, nullptr));
    for (size_t i = 0; i < strings.size(); ++i) {
        CMPIValue e{};
        e.string = strings[i].get();
        arr->ft->setElementAt(arr.get(), static_cast<CMPICount>(i), &e, CMPI_string);
    }
    v.array = arr.get();
    inst->ft->setProperty(inst, name.c_str(), &v, CMPI_stringA);
}

}  // namespace

// A null path gives an empty string, here and in path_class, so that operations can read both
// parts before check_target judges them.
std::string path_namespace(const CMPIObjectPath *op) {
    return op ? take_text(op->ft->getNameSpace(op, nullptr)) : std::string();
}

std::string path_class(const CMPIObjectPath *op) {
    return op ? take_text(op->ft->getClassName(op, nullptr)) : std::string();
}

Operations::Operations(const ClassRepository &repo, const ProviderRegistry &registry,
                       ProviderManager &providers, const CMPIBroker *broker)
    : repo_(repo), registry_(registry), providers_(providers), broker_(broker) {}

// A namespace counts as known if the class repository has it or if a provider is registered in it,
// so providers can serve namespaces for which no classes are declared. The names of registered
// namespaces are compared without regard to case.
bool Operations::known_namespace(const std::string &ns) const {
    if (repo_.has_namespace(ns))
        return true;
    for (const auto &n : registry_.namespaces()) {
        if (iequals(n, ns))
            return true;
    }
    return false;
}

// A registration of any of the three kinds is enough to make a class known, even with no
// declaration in the repository. Code that runs after check_target must therefore expect
// find_class to return null.
bool Operations::known_class(const std::string &ns, const std::string &cls) const {
    if (repo_.find_class(ns, cls))
        return true;
    for (ProviderKind k : {kInstanceProvider, kMethodProvider, kAssociationProvider}) {
        if (registry_.find(ns, cls, k))
            return true;
    }
    return false;
}

CMPIStatus Operations::error(CMPIrc rc, const std::string &text) const {
    return CMPIStatus{rc, broker_->eft->newString(broker_, text.c_str(), nullptr)};
}

// The namespace is tested first, so that a class asked for in an unknown namespace is reported as
// a namespace error and not as a class error. An empty class name is refused before any lookup.
CMPIStatus Operations::check_target(const std::string &ns, const std::string &cls) const {
    if (!known_namespace(ns))
        return error(CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns);
    if (cls.empty() || !known_class(ns, cls)) {
        return error(CMPI_RC_ERR_INVALID_CLASS, "unknown class " + cls + " in namespace " + ns);
    }
    return native::status(CMPI_RC_OK);
}

// Refuses a path with a key that the class does not declare as one. It looks only at the keys that
// are present: a path that lacks a key passes here and is left for the provider or the key
// comparison in get_instance.
CMPIStatus Operations::check_keys(const std::string &ns, const std::string &cls,
                                  const CMPIObjectPath *op) const {
    const CimClass *c = repo_.find_class(ns, cls);
    // Without a class declaration there is nothing to compare with, so the count becomes 0 and the
    // path passes unchecked.
    const CMPICount n = c ? op->ft->getKeyCount(op, nullptr) : 0;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        op->ft->getKeyAt(op, i, &name, nullptr);
        std::string key = take_text(name);
        const Property *p = c->find_property(key);
        if (!p || !qualifier_true(p->qualifiers, "Key"))
            return error(CMPI_RC_ERR_NOT_FOUND, "class " + cls + " has no key " + key);
    }
    return native::status(CMPI_RC_OK);
}

// The nearest registration wins: first the class itself, then its ancestors in the order of the
// lineage. With registrations for Base and Mid and the lineage Leaf, Mid, Base, a request for Leaf
// goes to Mid's provider. Null means that nobody serves the class for this kind.
const Registration *Operations::provider_for(const std::string &ns, const std::string &cls,
                                             ProviderKind kind) const {
    if (const Registration *r = registry_.find(ns, cls, kind))
        return r;
    std::vector<std::string> line = repo_.lineage(ns, cls);
    // Starts at 1 because the lookup above has already tried the class itself.
    for (size_t i = 1; i < line.size(); ++i) {
        if (const Registration *r = registry_.find(ns, line[i], kind))
            return r;
    }
    return nullptr;
}

// Lists the calls that cover a class and its subclasses, one per registration. Suppose Base and
// SubB have registrations and SubA has none: Base gives the target Base, SubA resolves to Base's
// registration again and is dropped, and SubB gives a second target. If only an ancestor of the
// requested class is registered, the target pairs that registration with the requested class.
std::vector<Operations::Target> Operations::enumeration_targets(const std::string &ns,
                                                                const std::string &cls) const {
    std::vector<Target> out;
    std::set<std::string> called;
    std::vector<std::string> classes{cls};
    for (auto &sub : repo_.subclass_names(ns, cls, true)) classes.push_back(std::move(sub));
    for (const auto &c : classes) {
        const Registration *r = provider_for(ns, c, kInstanceProvider);
        // The class name is part of this key, unlike in Repeats, so one provider registered for
        // two classes is called for both. Its repeated answers are then sorted out by Repeats.
        if (r && called.insert(r->provider + "\n" + r->location + "\n" + to_lower(r->class_name))
                     .second) {
            out.push_back({r, c});
        }
    }
    return out;
}

// Without an association class, every association registration of the namespace is a candidate;
// with one, that class and its subclasses are. A class for which no provider is found adds no
// target, so an association class that nobody serves leads to an empty answer with an OK status,
// not to an error.
std::vector<Operations::Target> Operations::association_targets(const std::string &ns,
                                                                const char *assoc_class) const {
    std::vector<Target> out;
    std::set<std::string> called;
    std::vector<std::string> classes;
    if (assoc_class && *assoc_class) {
        classes.push_back(assoc_class);
        for (auto &sub : repo_.subclass_names(ns, assoc_class, true))
            classes.push_back(std::move(sub));
    } else {
        for (const Registration *r : registry_.all_in(ns, kAssociationProvider))
            classes.push_back(r->class_name);
    }
    // Once per registration: subclasses without a provider of their own are
    // served by the registration above them, which answers for them too.
    for (const auto &c : classes) {
        const Registration *r = provider_for(ns, c, kAssociationProvider);
        if (r &&
            called.insert(r->provider + "\n" + r->location + "\n" + to_lower(r->class_name)).second)
            out.push_back({r, c});
    }
    return out;
}

// Builds CMPI instances from those declared in the repository, for the class and the classes below
// it. The caller owns them; each call builds them anew.
std::vector<native::Owned<CMPIInstance>> Operations::static_instances(
    const std::string &ns, const std::string &cls) const {
    std::vector<native::Owned<CMPIInstance>> out;
    const auto &declared = repo_.instances(ns);
    if (declared.empty())
        return out;
    for (const auto &mi : declared) {
        // A provider has precedence over declared instances: once one serves the class, directly
        // or through an ancestor, its declared instances are no longer given. This keeps an
        // enumeration from mixing both sources for one class.
        if (!repo_.is_a(ns, mi.class_name, cls) ||
            provider_for(ns, mi.class_name, kInstanceProvider))
            continue;
        const CimClass *c = repo_.find_class(ns, mi.class_name);
        native::Owned<CMPIObjectPath> op(class_path(ns, c->name));
        native::Owned<CMPIInstance> text(native_new_CMPIInstance(op.get(), nullptr));
        if (!text)
            continue;
        for (const auto &[name, value] : mi.properties) {
            const Property *decl = c->find_property(name);
            // Reference values of MOF instances are object path texts, which
            // are not read here.
            if (decl->type == CimType::reference)
                continue;
            // Uses the name as the class declares it, not as the instance spells it.
            set_text(text.get(), decl->name, value);
        }
        // The values are CIM-XML text, typed like the text of a request.
        std::string error;
        // Every value is a string up to this point; retype_instance gives the properties their
        // declared types. An instance for which it returns nothing is left out, and the others are
        // still given.
        native::Owned<CMPIInstance> inst = retype_instance(text.get(), ns, repo_, error);
        if (inst)
            out.push_back(std::move(inst));
    }
    return out;
}

// If the returned lease is empty, st holds the reason, so callers can return st as it is. On
// success st is reset to OK.
Lease Operations::lease(const Registration &reg, ProviderKind kind, const std::string &ns,
                        CMPIStatus &st) {
    return providers_.acquire(reg, kind, ns, st);
}

// The caller owns the new path and has to wrap or release it.
CMPIObjectPath *Operations::class_path(const std::string &ns, const std::string &cls) const {
    return native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr);
}

// Calls each target in turn and then adds the declared instances. Objects from earlier targets may
// already be in out when a later one fails, so the returned status decides whether the result is
// complete.
CMPIStatus Operations::enumerate_instance_names(const CMPIContext *ctx, const CMPIObjectPath *cop,
                                                const CMPIResult *out) {
    std::string ns = path_namespace(cop), cls = path_class(cop);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    const std::vector<Target> targets = enumeration_targets(ns, cls);
    Repeats repeats(targets);
    for (const auto &t : targets) {
        Lease l = lease(*t.reg, kInstanceProvider, ns, st);
        if (!l)
            return st;
        native::Owned<CMPIObjectPath> path(class_path(ns, t.cls));
        // The provider may write straight into out only if nothing has to be filtered. That holds
        // when it has a single target and is asked for the very class it is registered for. If it
        // was found through an ancestor, it may also answer with objects outside the requested
        // class, so its answer goes to a scratch result. A class without a declaration can't be
        // tested with is_a, so it is passed through as well.
        bool direct = !repeats.repeated(*t.reg) &&
                      (iequals(t.reg->class_name, t.cls) || !repo_.find_class(ns, t.cls));
        native::Owned<CMPIResult> tmp = direct ? nullptr : new_result();
        // Declared after the lease, the path and the scratch result, and therefore destroyed
        // before them: when the call object ends, the lease still keeps the provider's library
        // loaded.
        RequestArena::ProviderCall call(t.reg->provider, direct ? out : tmp.get());
        st = call.checked(l.instance()->ft->enumerateInstanceNames(
            l.instance(), ctx, direct ? out : tmp.get(), path.get()));
        if (st.rc != CMPI_RC_OK)
            return st;
        if (direct)
            continue;
        for (CMPICount i = 0; i < native_result_count(tmp.get()); ++i) {
            CMPIData d = native_result_at(tmp.get(), i);
            // The test is against the requested class, not the target's class. For a provider
            // called more than once, a path must also be new: if P answers b1 and s1 for Base and
            // then s1 again for Sub, the second s1 is dropped.
            if (d.type == CMPI_ref && d.value.ref && repo_.is_a(ns, path_class(d.value.ref), cls) &&
                (!repeats.repeated(*t.reg) || repeats.first(*t.reg, d.value.ref))) {
                out->ft->returnObjectPath(out, d.value.ref);
            }
        }
    }
    for (const auto &inst : static_instances(ns, cls)) {
        native::Owned<CMPIObjectPath> op(inst->ft->getObjectPath(inst.get(), nullptr));
        if (op)
            out->ft->returnObjectPath(out, op.get());
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

CMPIStatus Operations::enumerate_instances(const CMPIContext *ctx, const CMPIObjectPath *cop,
                                           const char **props, const CMPIResult *out) {
    std::string ns = path_namespace(cop), cls = path_class(cop);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    const std::vector<Target> targets = enumeration_targets(ns, cls);
    Repeats repeats(targets);
    for (const auto &t : targets) {
        Lease l = lease(*t.reg, kInstanceProvider, ns, st);
        if (!l)
            return st;
        native::Owned<CMPIObjectPath> path(class_path(ns, t.cls));
        // Decides as in enumerate_instance_names whether the answer can go to the caller
        // unfiltered.
        bool direct = !repeats.repeated(*t.reg) &&
                      (iequals(t.reg->class_name, t.cls) || !repo_.find_class(ns, t.cls));
        native::Owned<CMPIResult> tmp = direct ? nullptr : new_result();
        RequestArena::ProviderCall call(t.reg->provider, direct ? out : tmp.get());
        st = call.checked(l.instance()->ft->enumerateInstances(
            l.instance(), ctx, direct ? out : tmp.get(), path.get(), props));
        if (st.rc != CMPI_RC_OK)
            return st;
        if (direct)
            continue;
        for (CMPICount i = 0; i < native_result_count(tmp.get()); ++i) {
            CMPIData d = native_result_at(tmp.get(), i);
            if (!d.value.inst || d.type != CMPI_instance ||
                !repo_.is_a(ns, instance_class(d.value.inst), cls))
                continue;
            // Instances are recognized as repeats by their object path. From a provider called
            // more than once, an instance without a path is dropped, since it can't be told apart
            // from one already given.
            if (repeats.repeated(*t.reg)) {
                native::Owned<CMPIObjectPath> op(
                    d.value.inst->ft->getObjectPath(d.value.inst, nullptr));
                if (!op || !repeats.first(*t.reg, op.get()))
                    continue;
            }
            out->ft->returnInstance(out, d.value.inst);
        }
    }
    for (const auto &inst : static_instances(ns, cls)) out->ft->returnInstance(out, inst.get());
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

// Asks the provider if there is one, otherwise searches the declared instances. In the provider
// case the result is filled by the provider alone; in the other this method also finishes it with
// returnDone.
CMPIStatus Operations::get_instance(const CMPIContext *ctx, const CMPIObjectPath *op,
                                    const char **props, const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    st = check_keys(ns, cls, op);
    if (st.rc != CMPI_RC_OK)
        return st;
    const Registration *r = provider_for(ns, cls, kInstanceProvider);
    if (!r) {
        // A MOF instance whose keys are those of the path.
        CMPICount want = op->ft->getKeyCount(op, nullptr);
        for (const auto &inst : static_instances(ns, cls)) {
            native::Owned<CMPIObjectPath> ip(inst->ft->getObjectPath(inst.get(), nullptr));
            // static_instances also gives instances of subclasses, but a path names exactly one
            // class, so those are passed over. Equal key counts matter because the loop below
            // checks only the keys of the requested path: an instance with a further key would
            // otherwise match.
            if (!ip || !iequals(path_class(ip.get()), cls) ||
                ip->ft->getKeyCount(ip.get(), nullptr) != want)
                continue;
            bool same = true;
            for (CMPICount i = 0; i < want && same; ++i) {
                CMPIString *name = nullptr;
                CMPIData k = op->ft->getKeyAt(op, i, &name, nullptr);
                CMPIStatus krc{};
                // Looks the key up by name, so the order of the keys in the two paths doesn't
                // matter. A key the instance lacks leaves a status other than OK in krc and ends
                // the comparison.
                CMPIData mine =
                    ip->ft->getKey(ip.get(), std::string(native::text_of(name)).c_str(), &krc);
                std::string a, b;
                // Values are compared as text, not by CMPI type, so an 8-bit 5 in the request can
                // equal a 32-bit 5 in the declaration. A value that has no text form never
                // matches.
                same = krc.rc == CMPI_RC_OK && xcu::cimxml::value_text(k, a).ok() &&
                       xcu::cimxml::value_text(mine, b).ok() && a == b;
            }
            if (same) {
                out->ft->returnInstance(out, inst.get());
                out->ft->returnDone(out);
                return native::status(CMPI_RC_OK);
            }
        }
        return error(CMPI_RC_ERR_NOT_FOUND, "no instance of " + cls + " with these keys");
    }
    Lease l = lease(*r, kInstanceProvider, ns, st);
    if (!l)
        return st;
    RequestArena::ProviderCall call(r->provider, out);
    return call.checked(l.instance()->ft->getInstance(l.instance(), ctx, out, op, props));
}

// Passes the path on without check_keys, unlike get, modify and delete. Declared instances play no
// part: a class without a provider can't be added to.
CMPIStatus Operations::create_instance(const CMPIContext *ctx, const CMPIObjectPath *op,
                                       const CMPIInstance *inst, const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    const Registration *r = provider_for(ns, cls, kInstanceProvider);
    if (!r)
        return error(CMPI_RC_ERR_NOT_SUPPORTED, "no provider serves instances of " + cls);
    Lease l = lease(*r, kInstanceProvider, ns, st);
    if (!l)
        return st;
    RequestArena::ProviderCall call(r->provider, out);
    return call.checked(l.instance()->ft->createInstance(l.instance(), ctx, out, op, inst));
}

// Only a provider can modify an instance, so one that is merely declared in the repository gives a
// "not supported" error, although get_instance can read it.
CMPIStatus Operations::modify_instance(const CMPIContext *ctx, const CMPIObjectPath *op,
                                       const CMPIInstance *inst, const char **props) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    st = check_keys(ns, cls, op);
    if (st.rc != CMPI_RC_OK)
        return st;
    const Registration *r = provider_for(ns, cls, kInstanceProvider);
    if (!r)
        return error(CMPI_RC_ERR_NOT_SUPPORTED, "no provider serves instances of " + cls);
    Lease l = lease(*r, kInstanceProvider, ns, st);
    if (!l)
        return st;
    // The provider interface requires a result object, but this operation has none to fill for its
    // caller. Whatever the provider returns in it is discarded, and only the status counts.
    native::Owned<CMPIResult> rslt = new_result();
    RequestArena::ProviderCall call(r->provider, rslt.get());
    return call.checked(
        l.instance()->ft->modifyInstance(l.instance(), ctx, rslt.get(), op, inst, props));
}

CMPIStatus Operations::delete_instance(const CMPIContext *ctx, const CMPIObjectPath *op) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    st = check_keys(ns, cls, op);
    if (st.rc != CMPI_RC_OK)
        return st;
    const Registration *r = provider_for(ns, cls, kInstanceProvider);
    if (!r)
        return error(CMPI_RC_ERR_NOT_SUPPORTED, "no provider serves instances of " + cls);
    Lease l = lease(*r, kInstanceProvider, ns, st);
    if (!l)
        return st;
    // A scratch result that is thrown away, as in modify_instance.
    native::Owned<CMPIResult> rslt = new_result();
    RequestArena::ProviderCall call(r->provider, rslt.get());
    return call.checked(l.instance()->ft->deleteInstance(l.instance(), ctx, rslt.get(), op));
}

// Enumerates the class named in FROM into a private result, then tests and projects each instance
// here, so providers never see the query. An unknown class is reported by the check inside
// enumerate_instances.
CMPIStatus Operations::exec_query(const CMPIContext *ctx, const CMPIObjectPath *nsPath,
                                  const char *query, const char *lang, const CMPIResult *out) {
    std::string ns = path_namespace(nsPath);
    if (!known_namespace(ns))
        return error(CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns);
    std::string language = lang ? lang : "";
    // All three language names lead to the same parser. A null language is refused like an unknown
    // one.
    if (!iequals(language, "WQL") && !iequals(language, "CQL") && !iequals(language, "DMTF:CQL")) {
        return error(CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED,
                     "query language " + language + " is not supported");
    }
    std::string why;
    std::optional<WqlQuery> q = parse_wql(query ? query : "", why);
    if (!q)
        return error(CMPI_RC_ERR_INVALID_QUERY, why);
    native::Owned<CMPIObjectPath> cop(class_path(ns, q->from));
    native::Owned<CMPIResult> all = new_result();
    // Asks for all properties, not just the selected ones, since the condition may use a property
    // that is not in the select list.
    CMPIStatus st = enumerate_instances(ctx, cop.get(), nullptr, all.get());
    if (st.rc != CMPI_RC_OK)
        return st;
    for (CMPICount i = 0; i < native_result_count(all.get()); ++i) {
        CMPIData d = native_result_at(all.get(), i);
        if (d.type != CMPI_instance || !d.value.inst)
            continue;
        const CMPIInstance *inst = d.value.inst;
        // Gives the condition a property's value as text. A property that is missing, null or
        // without a text form gives nullopt, and wql_holds decides what that means for the
        // condition.
        auto value_of = [inst](const std::string &property) -> std::optional<std::string> {
            CMPIStatus prc{};
            CMPIData v = inst->ft->getProperty(inst, property.c_str(), &prc);
            std::string t;
            if (prc.rc == CMPI_RC_OK && !(v.state & CMPI_nullValue) &&
                xcu::cimxml::value_text(v, t).ok())
                return t;
            return std::nullopt;
        };
        if (!wql_holds(*q, value_of))
            continue;
        // An empty select list stands for all properties, so the instance is returned whole.
        if (q->select.empty()) {
            out->ft->returnInstance(out, d.value.inst);
            continue;
        }
        std::vector<const char *> names;
        for (const auto &s : q->select) names.push_back(s.c_str());
        names.push_back(nullptr);
        native::Owned<CMPIInstance> copy(d.value.inst->ft->clone(d.value.inst, nullptr));
        native::Owned<CMPIObjectPath> path(d.value.inst->ft->getObjectPath(d.value.inst, nullptr));
        // The projected instance starts from the original's path, so it still identifies the same
        // object even when the key properties are not selected.
        native::Owned<CMPIInstance> projected(native_new_CMPIInstance(path.get(), nullptr));
        for (const auto &s : q->select) {
            CMPIStatus prc{};
            CMPIData v = copy->ft->getProperty(copy.get(), s.c_str(), &prc);
            // A selected name the instance doesn't have is skipped without an error, while a
            // property that is null is kept as null. Selecting A, B and C from an instance with A
            // = 1 and B null gives A = 1 and B null.
            if (prc.rc == CMPI_RC_OK) {
                projected->ft->setProperty(
                    projected.get(), s.c_str(), (v.state & CMPI_nullValue) ? nullptr : &v.value,
                    (v.state & CMPI_nullValue) ? CMPIType(CMPI_null) : v.type);
            }
        }
        out->ft->returnInstance(out, projected.get());
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

// The path's class must be known, but the association class and the result class are not checked
// here. Every target gets the same source path and filters and adds to the same result; nothing is
// filtered or compared afterwards, so providers have to honour the roles and the result class
// themselves.
CMPIStatus Operations::associators(const CMPIContext *ctx, const CMPIObjectPath *op,
                                   const char *assoc_class, const char *result_class,
                                   const char *role, const char *result_role, const char **props,
                                   const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    for (const auto &t : association_targets(ns, assoc_class)) {
        Lease l = lease(*t.reg, kAssociationProvider, ns, st);
        if (!l)
            return st;
        RequestArena::ProviderCall call(t.reg->provider, out);
        // The provider is asked for the target's class, which can be a subclass of the caller's
        // association class, or a registered one if the caller named none.
        st = call.checked(l.association()->ft->associators(
            l.association(), ctx, out, op, t.cls.c_str(), result_class, role, result_role, props));
        if (st.rc != CMPI_RC_OK)
            return st;
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

CMPIStatus Operations::associator_names(const CMPIContext *ctx, const CMPIObjectPath *op,
                                        const char *assoc_class, const char *result_class,
                                        const char *role, const char *result_role,
                                        const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    // Stops at the first target that fails; returnDone is reached only when all of them have
    // succeeded.
    for (const auto &t : association_targets(ns, assoc_class)) {
        Lease l = lease(*t.reg, kAssociationProvider, ns, st);
        if (!l)
            return st;
        RequestArena::ProviderCall call(t.reg->provider, out);
        st = call.checked(l.association()->ft->associatorNames(
            l.association(), ctx, out, op, t.cls.c_str(), result_class, role, result_role));
        if (st.rc != CMPI_RC_OK)
            return st;
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

CMPIStatus Operations::references(const CMPIContext *ctx, const CMPIObjectPath *op,
                                  const char *result_class, const char *role, const char **props,
                                  const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    // For references the result class is the association class.
    for (const auto &t : association_targets(ns, result_class)) {
        Lease l = lease(*t.reg, kAssociationProvider, ns, st);
        if (!l)
            return st;
        RequestArena::ProviderCall call(t.reg->provider, out);
        st = call.checked(l.association()->ft->references(l.association(), ctx, out, op,
                                                          t.cls.c_str(), role, props));
        if (st.rc != CMPI_RC_OK)
            return st;
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

CMPIStatus Operations::reference_names(const CMPIContext *ctx, const CMPIObjectPath *op,
                                       const char *result_class, const char *role,
                                       const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    // As in references, the result class selects the association classes and so the providers to
    // call.
    for (const auto &t : association_targets(ns, result_class)) {
        Lease l = lease(*t.reg, kAssociationProvider, ns, st);
        if (!l)
            return st;
        RequestArena::ProviderCall call(t.reg->provider, out);
        st = call.checked(l.association()->ft->referenceNames(l.association(), ctx, out, op,
                                                              t.cls.c_str(), role));
        if (st.rc != CMPI_RC_OK)
            return st;
    }
    out->ft->returnDone(out);
    return native::status(CMPI_RC_OK);
}

CMPIStatus Operations::invoke_method(const CMPIContext *ctx, const CMPIObjectPath *op,
                                     const char *method, const CMPIArgs *in, CMPIArgs *outArgs,
                                     const CMPIResult *out) {
    std::string ns = path_namespace(op), cls = path_class(op);
    CMPIStatus st = check_target(ns, cls);
    if (st.rc != CMPI_RC_OK)
        return st;
    const CimClass *c = repo_.find_class(ns, cls);
    // The method name can be checked only against a declared class. A class known just through a
    // registration skips this test, and its provider has to judge the name. A null name is looked
    // up as an empty one.
    if (c && !c->find_method(method ? method : "")) {
        return error(CMPI_RC_ERR_METHOD_NOT_FOUND,
                     std::string("class ") + cls + " has no method " + (method ? method : ""));
    }
    // Methods have registrations of their own kind, so a class can have an instance provider and
    // still end here with "not available". A method provider registered for an ancestor serves the
    // class too.
    const Registration *r = provider_for(ns, cls, kMethodProvider);
    if (!r)
        return error(CMPI_RC_ERR_METHOD_NOT_AVAILABLE, "no provider serves the methods of " + cls);
    Lease l = lease(*r, kMethodProvider, ns, st);
    if (!l)
        return st;
    RequestArena::ProviderCall call(r->provider, out);
    return call.checked(
        l.method()->ft->invokeMethod(l.method(), ctx, out, op, method, in, outArgs));
}

}  // namespace xcu::cimom
