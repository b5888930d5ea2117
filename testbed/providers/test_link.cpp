// Provider TestLink: association MI for Test_Link, which links every
// Test_Thing to every Test_Other. It finds both ends through the broker
// (enumerateInstanceNames, getInstance), so it reaches the two other
// providers. Asks not to be unloaded for now whenever asked.
#include <cmpift.h>

#include <string>
#include <vector>

#include "provider_util.h"

namespace {

using namespace xcu::testbed::providers;

// Computes the links between Test_Thing and Test_Other on each request and stores none of them.
// The four association operations are thin wrappers around walk, which works out from the source
// path's class which end it was given, applies the role and class filters, asks the broker for the
// instances of the other end and returns one result for each. The factory at the end sets this
// pointer, which far_ends, link_instance and walk use, so it must run before any operation.
const CMPIBroker *broker;

// The link as seen from the path a request starts at: near is the end of that path, far the end to
// be looked up. ends_for fills it, and its contents mean nothing when that returns false.
struct Ends {
    bool from_thing;        // the source is a Test_Thing
    std::string far_class;  // class of the other end
    std::string near_role, far_role;
};

// Chooses the direction by the exact class name. A Test_Thing source gives far_class Test_Other
// with near_role Thing and far_role Other; a Test_Other source gives the reverse. With another
// class e is left untouched.
bool ends_for(const CMPIObjectPath *op, Ends &e) {
    std::string cls = class_of(op);
    if (cls == "Test_Thing") {
        e = {true, "Test_Other", "Thing", "Other"};
        return true;
    }
    if (cls == "Test_Other") {
        e = {false, "Test_Thing", "Other", "Thing"};
        return true;
    }
    return false;
}

// Paths of the far ends, through the broker. They belong to the broker's
// enumeration, which is left to the broker until the request ends.
std::vector<const CMPIObjectPath *> far_ends(const CMPIContext *ctx, const CMPIObjectPath *op,
                                             const Ends &e) {
    std::vector<const CMPIObjectPath *> out;
    // The far class is looked up in the source's own namespace, so links never cross namespaces.
    // This path only carries the question and is dropped on return, unlike the paths that are
    // found.
    Owned<CMPIObjectPath> cop(
        broker->eft->newObjectPath(broker, ns_of(op).c_str(), e.far_class.c_str(), nullptr));
    CMPIStatus st{};
    CMPIEnumeration *en = broker->bft->enumerateInstanceNames(broker, ctx, cop.get(), &st);
    // Without an enumeration the list is empty, and walk then answers with success and no results
    // instead of passing on the status in st.
    if (!en)
        return out;
    while (en->ft->hasNext(en, nullptr)) {
        CMPIData d = en->ft->getNext(en, nullptr);
        // An element that isn't a reference, or is a null one, is skipped, so walk can use each
        // pointer it gets without a check.
        if (d.type == CMPI_ref && d.value.ref)
            out.push_back(d.value.ref);
    }
    return out;
}

// A null or empty filter matches everything, as CIM clients leave out a role or class they don't
// want to filter by.
bool role_ok(const char *wanted, const std::string &actual) {
    return !wanted || !*wanted || actual == wanted;
}
// Besides the exact name, Test_Base is accepted for either far class. The name is fixed here; the
// broker isn't asked about the class hierarchy.
bool class_ok(const char *wanted, const std::string &actual) {
    return !wanted || !*wanted || actual == wanted || std::string(wanted) == "Test_Base";
}

CMPIInstance *link_instance(const CMPIObjectPath *thing, const CMPIObjectPath *other,
                            const std::string &ns) {
    Owned<CMPIObjectPath> op(broker->eft->newObjectPath(broker, ns.c_str(), "Test_Link", nullptr));
    CMPIValue v{};
    // CMPIValue holds a non-const reference, hence the casts. The two end paths belong to the
    // request or to the broker's enumeration, so they aren't put in Owned here.
    v.ref = const_cast<CMPIObjectPath *>(thing);
    op->ft->addKey(op.get(), "Thing", &v, CMPI_ref);
    v.ref = const_cast<CMPIObjectPath *>(other);
    op->ft->addKey(op.get(), "Other", &v, CMPI_ref);
    CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
    return inst;
}

CMPIStatus cleanup(CMPIAssociationMI *, const CMPIContext *, CMPIBoolean terminating) {
    // Unloading is refused while the server keeps running and accepted once it is terminating.
    return CMPIStatus{terminating ? CMPI_RC_OK : CMPI_RC_DO_NOT_UNLOAD, nullptr};
}

// One walk for all four operations: what differs is what is returned.
enum class Want { associators, associator_names, references, reference_names };

CMPIStatus walk(const CMPIContext *ctx, const CMPIResult *rslt, const CMPIObjectPath *op,
                const char *resultClass, const char *role, const char *resultRole,
                const char **props, Want want) {
    return guard_status([&] {
        Ends e;
        // The order matters: e.near_role is filled only if ends_for succeeded. A foreign class or
        // an unmatched role is an empty answer with success, not an error, and still needs
        // returnDone.
        if (!ends_for(op, e) || !role_ok(role, e.near_role)) {
            rslt->ft->returnDone(rslt);
            return ok();
        }
        // Only the associator operations filter on the far end. The reference operations pass null
        // for resultClass and resultRole, and what they return is the link, not the far object.
        bool assoc = want == Want::associators || want == Want::associator_names;
        if (assoc && (!class_ok(resultClass, e.far_class) || !role_ok(resultRole, e.far_role))) {
            rslt->ft->returnDone(rslt);
            return ok();
        }
        // What is returned belongs to the broker from then on: never released here.
        std::string ns = ns_of(op);
        for (const CMPIObjectPath *far : far_ends(ctx, op, e)) {
            if (want == Want::associator_names) {
                rslt->ft->returnObjectPath(rslt, far);
            } else if (want == Want::associators) {
                CMPIStatus st{};
                // A far end whose instance can't be fetched, for example because it went away
                // after the enumeration, is left out and the walk goes on.
                if (CMPIInstance *inst = broker->bft->getInstance(broker, ctx, far, props, &st))
                    rslt->ft->returnInstance(rslt, inst);
            } else {
                // The keys follow the roles, not the direction of the request. Starting from a
                // Test_Other, far is the Test_Thing and becomes Thing while op becomes Other, so a
                // pair gives the same link from either end.
                const CMPIObjectPath *thing = e.from_thing ? op : far;
                const CMPIObjectPath *other = e.from_thing ? far : op;
                CMPIInstance *link = link_instance(thing, other, ns);
                if (want == Want::references)
                    rslt->ft->returnInstance(rslt, link);
                else
                    rslt->ft->returnObjectPath(rslt, link->ft->getObjectPath(link, nullptr));
            }
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus associators(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                       const CMPIObjectPath *op, const char *, const char *resultClass,
                       const char *role, const char *resultRole, const char **props) {
    return walk(ctx, rslt, op, resultClass, role, resultRole, props, Want::associators);
}

CMPIStatus associator_names(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *, const char *resultClass,
                            const char *role, const char *resultRole) {
    return walk(ctx, rslt, op, resultClass, role, resultRole, nullptr, Want::associator_names);
}

CMPIStatus references(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *, const char *role,
                      const char **props) {
    return walk(ctx, rslt, op, nullptr, role, nullptr, props, Want::references);
}

CMPIStatus reference_names(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *, const char *role) {
    return walk(ctx, rslt, op, nullptr, role, nullptr, nullptr, Want::reference_names);
}

// The entries are matched by position to the members in cmpift.h, so the functions must stay in
// this order.
CMPIAssociationMIFT association_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "associationTestLink", cleanup, associators,
    associator_names,   references,         reference_names};
CMPIAssociationMI association_mi = {nullptr, &association_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIAssociationMI *TestLink_Create_AssociationMI(const CMPIBroker *mb,
                                                                        const CMPIContext *,
                                                                        CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &association_mi;
}
