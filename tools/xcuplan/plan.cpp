/*
 * Makes the plan by driving the provider's own functions over its shared tables, pkgInstance,
 * PkgSeq and pkgnum, and copying the results out. make_plan checks the locations, sets up the
 * tables, reads each descriptor, has the packages ordered and then picks installers, and each step
 * uses what the one before left in the tables. The records become PlannedPackage values and
 * problem lines, which the naming functions put into words. Because the tables are shared, two
 * calls must not overlap.
 */
#include "plan.h"

#include <cstring>

#include "tovaprovider/descriptor.h"
#include "tovaprovider/pkg_records.h"

namespace xcu::plan {

namespace {

using provider::InstallerKind;

constexpr std::string_view kFileScheme = "file://";

// Reads at most TOVA_TEXT_SIZE characters, so a field filled to its last byte, with no NUL, is
// still read within bounds. Taking the array by reference makes a field of another size fail to
// compile.
std::string text_of(const char (&field)[TOVA_TEXT_SIZE]) {
    return std::string(field, strnlen(field, TOVA_TEXT_SIZE));
}

// Keeps empty pieces: "a||b" gives "a", "" and "b", and an empty list gives one empty piece.
// make_plan then refuses these as locations. The views point into list, which must outlive them.
std::vector<std::string_view> locations_of(std::string_view list) {
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        const size_t bar = list.find('|', from);
        out.push_back(list.substr(from, bar == std::string_view::npos ? bar : bar - from));
        if (bar == std::string_view::npos) {
            return out;
        }
        from = bar + 1;
    }
}

// Compares with the first count records, so it gives a full answer only once every descriptor has
// been read.
bool known_id(std::string_view id, int count) {
    for (int k = 0; k < count; ++k) {
        if (text_of(pkgInstance[k].identificationCode) == id) {
            return true;
        }
    }
    return false;
}

// Call this after the ordering and after getPkgProviderName for the same index, since it copies
// the order flag and tests the record's installer pointer. p.installer is the kind chosen from
// category and name; installer_in_provider tells whether the record really holds one.
PlannedPackage planned(int index, int count) {
    const PkgRecord &r = pkgInstance[index];
    PlannedPackage p;
    p.index = index;
    p.descriptor = text_of(r.xmlURI);
    p.id = text_of(r.identificationCode);
    p.name = text_of(r.name);
    p.category = text_of(r.category);
    p.type = text_of(r.type);
    p.payload = text_of(r.TFTPPayloadPkgURIs);
    p.order_flag = r.orderFlag;
    p.installer = provider::installer_for(p.category, p.name);
    p.installer_in_provider = r.installer != nullptr;
    // The second bound stops the loop at TOVA_PREREQ_MAX entries, even if preReqNum is larger.
    for (int j = 0; j < r.preReqNum && j < TOVA_PREREQ_MAX; ++j) {
        const std::string id = text_of(r.preReq[j]);
        p.prerequisites.push_back({id, known_id(id, count)});
    }
    return p;
}

// Index 0 with the code "X1" gives "package 1 (X1)". Without a code, the descriptor location
// stands in.
std::string label_of(const PlannedPackage &p) {
    return "package " + std::to_string(p.index + 1) + " (" + (p.id.empty() ? p.descriptor : p.id) +
           ")";
}

// An unreadable or unsupported package gets one line and no further checks. Any other package can
// get several: one per missing prerequisite and one for a missing installer.
void add_problems(const PlannedPackage &p, std::vector<std::string> &problems) {
    const std::string label = label_of(p);
    if (p.order_flag == TOVA_ORDER_UNREADABLE) {
        problems.push_back(label + ": descriptor can't be opened");
        return;
    }
    if (p.order_flag == TOVA_ORDER_NOT_SUPPORTED) {
        problems.push_back(label + ": not supported by the provider (type \"" + p.type +
                           "\", not 1)");
        return;
    }
    for (const Prerequisite &q : p.prerequisites) {
        if (!q.found) {
            problems.push_back(label + ": prerequisite " + q.id + " is not in the list");
        }
    }
    if (!p.installer_in_provider) {
        problems.push_back(label + ": no installer in the provider for category \"" + p.category +
                           "\", name \"" + p.name + "\"");
    }
}

}  // namespace

std::optional<Plan> make_plan(std::string_view uri_list, std::string &refusal) {
    const std::vector<std::string_view> locations = locations_of(uri_list);
    for (size_t i = 0; i < locations.size(); ++i) {
        if (!locations[i].starts_with(kFileScheme) || locations[i].size() == kFileScheme.size()) {
            refusal = "location " + std::to_string(i + 1) + " is not a file:// descriptor: \"" +
                      std::string(locations[i]) + "\"";
            return std::nullopt;
        }
    }
    Plan plan;
    // The provider takes a C string, and a string_view need not end in a NUL, so a copy is made.
    const std::string list(uri_list);
    initPkgInstall(list.c_str());
    const int count = pkgnum;
    // The provider may take fewer packages than the list names. The rest are reported and the plan
    // goes on with the first count; the loop below indexes locations by the same i.
    if (locations.size() > static_cast<size_t>(count)) {
        plan.problems.push_back("only the first " + std::to_string(count) + " of " +
                                std::to_string(locations.size()) + " locations are read");
    }
    for (int i = 0; i < count; ++i) {
        const std::string descriptor = text_of(pkgInstance[i].xmlURI);
        // A stored location shorter than the one given was cut to fit the record, and the read
        // below uses the cut text.
        if (descriptor.size() < locations[i].size()) {
            plan.problems.push_back("location " + std::to_string(i + 1) + " is cut to " +
                                    std::to_string(descriptor.size()) + " characters");
        }
        // A file:// list is read in place, as the run reads it.
        if (GetFileFromLocalOrTFTP(descriptor.c_str(), i, nullptr) != 0) {
            // Runs only when the call above returned something other than 0, so a descriptor that
            // could not be read is not parsed.
            getPkgAssociation(i);
        }
    }
    // Has to wait until all the descriptors are read, because a package's place can depend on any
    // other's. PkgSeq is read only after this call.
    OrderPkgInstallation();
    for (int m = 0; m < count; ++m) {
        // Must come before planned(), which looks at the installer pointer in the same record.
        getPkgProviderName(PkgSeq[m]);
        plan.packages.push_back(planned(PkgSeq[m], count));
        add_problems(plan.packages.back(), plan.problems);
    }
    return plan;
}

// There is no default case, so a compiler with switch warnings on points out a newly added kind
// that has no name here.
std::string_view installer_name(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::ESW:
            return "ESW";
        case InstallerKind::LSI:
            return "LSI";
        case InstallerKind::Broadcom:
            return "Broadcom";
        case InstallerKind::VMware:
            return "VMware";
        case InstallerKind::EmulexFC:
            return "EmulexFC";
        case InstallerKind::EmulexCNA:
            return "EmulexCNA";
        case InstallerKind::QLogic:
            return "QLogic";
        case InstallerKind::Brocade:
            return "Brocade";
        case InstallerKind::None:
            break;
    }
    return "none";
}

// Any value without a case of its own counts as a prerequisite's flag, so a new constant needs a
// case here or it will be described as one.
std::string_view flag_meaning(int order_flag) {
    switch (order_flag) {
        case TOVA_ORDER_UEFI:
            return "UEFI";
        case TOVA_ORDER_OTHER:
            return "other";
        case TOVA_ORDER_XCU:
            return "XCU";
        case TOVA_ORDER_FPGA:
            return "FPGA";
        case TOVA_ORDER_UNREAD:
            return "not read";
        case TOVA_ORDER_PREREQ_MISSING:
            return "prerequisite missing";
        case TOVA_ORDER_FAILED:
            return "failed";
        case TOVA_ORDER_NOT_SUPPORTED:
            return "not supported";
        case TOVA_ORDER_UNREADABLE:
            return "descriptor unreadable";
        default:
            return "prerequisite of another package";
    }
}

// The order of the tests matters: an unsupported package that also lacks an installer is "reported
// as not supported", not "fails: no installer".
std::string action_of(const PlannedPackage &p) {
    if (p.order_flag == TOVA_ORDER_FAILED) {
        return "skipped";
    }
    if (p.order_flag == TOVA_ORDER_NOT_SUPPORTED) {
        return "reported as not supported";
    }
    if (!p.installer_in_provider) {
        return "fails: no installer";
    }
    return "installed by " + std::string(installer_name(p.installer));
}

}  // namespace xcu::plan
