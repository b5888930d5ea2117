// Node 0's namespaces and classes: which classes are taken, fetched and
// converted into the work tree.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>
#include <unistd.h>

#include <CimClientLib/cmci.h>

#include "xcu/c_guard.h"
#include "xcu/private_file.h"
#include "xcu/cmpi_util.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuschema/class_parse.h"
#include "xcuschema/get_class_data.h"
#include "xcuschema/get_xcu_schema.h"

namespace {

// Classes of the full set left out, sorted as the binary search compares
// (byte by byte, so "CIM_SNMP..." before "CIM_Service").
constexpr std::array<std::string_view, 28> kCimv2Excluded = {
    "CIM_AccountSettingData",
    "CIM_AuthorizationService",
    "CIM_Capabilities",
    "CIM_Collection",
    "CIM_ComputerSystem",
    "CIM_ConcreteJob",
    "CIM_CoolingDevice",
    "CIM_DHCPSettingData",
    "CIM_EthernetPort",
    "CIM_IPConfigurationService",
    "CIM_JobDestination",
    "CIM_Log",
    "CIM_LogEntry",
    "CIM_LogicalDevice",
    "CIM_LogicalPort",
    "CIM_ManagedSystemElement",
    "CIM_NetworkPort",
    "CIM_OOBAlertService",
    "CIM_PhysicalElement",
    "CIM_PhysicalFrame",
    "CIM_RecordForLog",
    "CIM_SNMPCommunityString",
    "CIM_SNMPService",
    "CIM_SNMPTrapTarget",
    "CIM_Service",
    "CIM_ServiceAccessPoint",
    "CIM_System",
    "CIM_TimeService",
};
constexpr std::array<std::string_view, 5> kInteropExcluded = {
    "CIM_Capabilities", "CIM_Collection", "CIM_ManagedElement", "CIM_Service", "CIM_SettingData",
};
// Searched from front to back by filter, so unlike the two tables above it needs no order.
constexpr std::array<std::string_view, 4> kReducedSet = {
    "CIM_SoftwareIdentity",
    "CIM_InstalledSoftwareIdentity",
    "ZAV_ComputerSystem",
    "ZAV_ManagementController",
};

template <size_t N>
constexpr bool fits_entries(const std::array<std::string_view, N> &table) {
    return std::all_of(table.begin(), table.end(),
                       [](std::string_view s) { return s.size() < XCU_FILTER_ENTRY_LEN; });
}
// binary_search can miss names in an unsorted table, and a missed name would be fetched instead of
// left out. An array size set too large fails here too, because the empty entries at the end sort
// before the names.
static_assert(std::is_sorted(kCimv2Excluded.begin(), kCimv2Excluded.end()));
static_assert(std::is_sorted(kInteropExcluded.begin(), kInteropExcluded.end()));
static_assert(fits_entries(kCimv2Excluded) && fits_entries(kInteropExcluded));

// Only entry 0 is contacted; the other nodes get copies of its schema during staging. The caller
// owns the client and must test it for null.
xcu::CmpiOwner<CMCIClient> connect_node0(node_table *table, CMPIStatus *status) {
    const node_entry &n = table->entries[0];
    return xcu::own(util_cmciConnect(n.xcu_addr, n.host_addr, n.ipmi_path, status));
}

// The value of a path's Name key, visiting the keys from the last to the first.
void append_names(const CMPIObjectPath *path, std::string &list) {
    const CMPICount count = CMGetKeyCount(path, nullptr);
    // CMPICount is unsigned, so the test comes before the decrement; a path without keys gives no
    // round at all.
    for (CMPICount i = count; i-- > 0;) {
        CMPIString *name = nullptr;
        const CMPIData d = CMGetKeyAt(path, i, &name, nullptr);
        const auto owned_name = xcu::own(name);
        const char *value = xcu::chars_of(d);
        if (name == nullptr || strcasecmp(xcu::text_of(name), "Name") != 0 ||
            (d.state & CMPI_nullValue) != 0 || value == nullptr || value[0] == '\0') {
            continue;
        }
        const size_t len = std::strlen(value);
        // A name must fit the buffer in walk_namespaces with its terminator, and the list has its
        // own limit. An oversized name is dropped alone; shorter ones after it can still be added.
        if (len >= XCU_NS_NAME_LEN || list.size() + len + 1 >= XCU_NS_LIST_LEN) {
            continue;
        }
        // The ";" is needed after the last name too, because walk_namespaces stops at text without
        // one.
        list.append(value).push_back(';');
        xcu_log("get_name_space: name %s", value);
    }
}

// Lists the CIM_Namespace instances of root/interop and joins their Name keys into text such as
// "root/cimv2;root/interop;". The caller frees the result. Null means failure, even where status
// holds no error code; an empty string means that no name was kept.
char *name_space(node_table *table, CMPIStatus *status) {
    xcu_log("get_name_space: enter");
    auto client = connect_node0(table, status);
    if (!client) {
        return nullptr;
    }
    auto path = xcu::own(newCMPIObjectPath("root/interop", "CIM_Namespace", nullptr));
    if (!path) {
        return nullptr;
    }
    auto found = xcu::own(client->ft->enumInstanceNames(client.get(), path.get(), status));
    path.reset();
    if (status->rc != CMPI_RC_OK) {
        return nullptr;
    }
    std::string list;
    while (found && CMHasNext(found.get(), nullptr)) {
        const CMPIData d = CMGetNext(found.get(), nullptr);
        if (d.type == CMPI_ref && d.value.ref != nullptr) {
            append_names(d.value.ref, list);
        }
    }
    // The enumeration came from the client, so it is released first.
    found.reset();
    client.reset();
    xcu_log("get_name_space: exit");
    return strdup(list.c_str());
}

// Fetches and converts every class of ns that take() keeps.
template <typename Take>
int walk_classes(node_table *table, const char *ns, CMPIStatus *status, bool reduced, Take take) {
    auto client = connect_node0(table, status);
    if (!client) {
        xcu_log("get_class_schema: exit, can not conect to XCU");
        return -1;
    }
    auto path = xcu::own(newCMPIObjectPath(ns, nullptr, nullptr));
    // A path without a class name together with deep inheritance lists the classes of all levels,
    // not just the top ones.
    auto found = path ? xcu::own(client->ft->enumClassNames(client.get(), path.get(),
                                                            CMPI_FLAG_DeepInheritance, status))
                      : nullptr;
    while (found && CMHasNext(found.get(), nullptr)) {
        const CMPIData d = CMGetNext(found.get(), nullptr);
        if (d.type != CMPI_ref || d.value.ref == nullptr) {
            continue;
        }
        const auto class_name = xcu::own(CMGetClassName(d.value.ref, nullptr));
        const char *name = xcu::text_of(class_name.get());
        if (reduced) {
            xcu_log("get_class_schema: enter, get class name %s", name);
        }
        // filterPn and filter both return 0 for a null name, so such an entry goes no further.
        if (!take(name)) {
            continue;
        }
        char *answer = get_class(table, ns, name);
        // A class without an answer is skipped and the walk goes on. The answer is owned here and
        // freed after the conversion.
        if (answer != nullptr) {
            convert_to_mof(ns, name, answer, status);
            std::free(answer);
        }
    }
    found.reset();
    path.reset();
    client.reset();
    xcu_log("get_class_schema: exit");
    return 0;
}

// The list's names in order, each taken only at its last occurrence.
int walk_namespaces(node_table *table, const char *list, CMPIStatus *status, bool reduced) {
    for (const char *p = list; *p != '\0';) {
        const char *end = std::strchr(p, ';');
        if (end == nullptr) {
            break;
        }
        char name[XCU_NS_NAME_LEN];
        const size_t len = static_cast<size_t>(end - p);
        xcu_strncopy(name, sizeof name, p, len);
        // Moved on before the tests below, because continue would otherwise repeat the same name
        // for ever.
        p = end + 1;
        // In "root/cimv2;root/interop;root/cimv2;" the first name is found again further on and
        // skipped, so root/interop is walked before root/cimv2. The search starts at the ";" so
        // that a name cannot match itself. A name too long for the buffer is skipped as well, and
        // so is an empty one, which strstr finds in any text.
        if (len >= sizeof name || std::strstr(end, name) != nullptr) {
            continue;
        }
        if (reduced) {
            get_class_schema_new(table, name, status);
        } else {
            get_class_schema(table, name, status);
        }
        // An error in status ends the walk, and full_import finds it there, since fetch_schema
        // still returns 0.
        if (status->rc != CMPI_RC_OK) {
            break;
        }
    }
    return 0;
}

int fetch_schema(node_table *table, CMPIStatus *status) {
    xcu_log("get_xcu_schema: enter");
    // Classes of an import that ended half way must not be appended to. The
    // clearing goes through /tmp/xpt, so a link or another user's folder there
    // would turn it onto files elsewhere; inside our own folder nobody else
    // can put anything.
    if (!xcu::is_private_dir_or_missing(XCU_XPT_DIR)) {
        xcu_log("get_xcu_schema: exit, work tree not private");
        return -1;
    }
    xcu::run_fixed_command("rm -rf " XCU_XPT_STAGE_TMP_DIR);
    reset_mof_work_tree();
    char *list = get_name_space(table, status);
    // The mere presence of this file selects the reduced set; its content is not read.
    const bool reduced = access(XCU_CERT_FLAG_PATH, F_OK) == 0;
    // Tested before status, because a null list can come without an error code.
    if (list == nullptr) {
        xcu_log("get_xcu_schema: exit, get null namespace");
        return -1;
    }
    if (status->rc != CMPI_RC_OK) {
        std::free(list);
        xcu_log("get_xcu_schema: exit, get namespace failed");
        return -1;
    }
    walk_namespaces(table, list, status, reduced);
    std::free(list);
    xcu_log("get_xcu_schema: exit");
    return 0;
}

}  // namespace

// Names starting with "ZAV_" are kept before a table is consulted. Otherwise cimv2 picks the
// table: "CIM_Log" gives 0 with cimv2 = 1 but 1 with cimv2 = 0, while "CIM_Service" gives 0 with
// both. Names not in the chosen table are kept, and the comparison is case-sensitive.
extern "C" int filterPn(const char *class_name, int cimv2) {
    if (class_name == nullptr) {
        return 0;
    }
    const std::string_view name(class_name);
    if (name.starts_with("ZAV_")) {
        return 1;
    }
    const bool excluded =
        cimv2 != 0 ? std::binary_search(kCimv2Excluded.begin(), kCimv2Excluded.end(), name)
                   : std::binary_search(kInteropExcluded.begin(), kInteropExcluded.end(), name);
    if (excluded) {
        xcu_log("get_class_schema:filter out class %s", class_name);
        return 0;
    }
    return 1;
}

// Keeps only exact matches with kReducedSet, the reverse of filterPn, which keeps what its tables
// do not name.
extern "C" int filter(const char *class_name) {
    if (class_name == nullptr) {
        return 0;
    }
    return std::find(kReducedSet.begin(), kReducedSet.end(), std::string_view(class_name)) !=
                   kReducedSet.end()
               ? 1
               : 0;
}

extern "C" char *get_name_space(node_table *table, CMPIStatus *status) {
    if (table == nullptr || status == nullptr) {
        return nullptr;
    }
    return xcu::c_guard(nullptr, [&] { return name_space(table, status); });
}

extern "C" int get_class_schema(node_table *table, const char *ns, CMPIStatus *status) {
    if (table == nullptr || ns == nullptr || status == nullptr) {
        return -1;
    }
    xcu_log("get_class_schema: enter, namespace is  %s", ns);
    // "root/cimv2" gives 1 and "root/interop" gives 0; a namespace with neither word is also
    // filtered by the interop table.
    const int cimv2 = std::strstr(ns, "cimv2") != nullptr ? 1 : 0;
    return xcu::c_guard(-1, [&] {
        return walk_classes(table, ns, status, false,
                            [cimv2](const char *name) { return filterPn(name, cimv2) == 1; });
    });
}

// Does the same walk as get_class_schema, but keeps only the classes filter accepts, whatever the
// namespace.
extern "C" int get_class_schema_new(node_table *table, const char *ns, CMPIStatus *status) {
    if (table == nullptr || ns == nullptr || status == nullptr) {
        return -1;
    }
    xcu_log("get_class_schema new: enter, namespace is  %s", ns);
    return xcu::c_guard(-1, [&] {
        return walk_classes(table, ns, status, true,
                            [](const char *name) { return filter(name) == 1; });
    });
}

// A result of 0 does not mean that the walk was complete, so the caller must check status->rc as
// well.
extern "C" int get_xcu_schema(node_table *table, CMPIStatus *status) {
    if (table == nullptr || status == nullptr) {
        return -1;
    }
    return xcu::c_guard(-1, [&] { return fetch_schema(table, status); });
}
