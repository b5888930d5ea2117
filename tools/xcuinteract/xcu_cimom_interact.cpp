// The firmware target types an XCU supports, from its software installation
// service capabilities.
#include "xcuinteract/xcu_cimom_interact.h"

#include <cstring>

#include <CimClientLib/cmci.h>

#include "xcu/c_guard.h"
#include "xcu/cmpi_util.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace {

using xcu::own;

// Appends the elements of the array that fit; see the header for the rule.
// The objects are not const: sfcc's function tables take them as they are.
void append_types(CMPIArray *types, char *buf, int size) {
    size_t used = 0;
    const CMPICount count = types->ft->getSize(types, nullptr);
    for (CMPICount i = 0; i < count; ++i) {
        CMPIStatus st{CMPI_RC_OK, nullptr};
        const CMPIData d = types->ft->getElementAt(types, i, &st);
        const char *text =
            st.rc == CMPI_RC_OK && (d.state & CMPI_nullValue) == 0 ? xcu::chars_of(d) : nullptr;
        if (text == nullptr) {
            continue;
        }
        const size_t len = std::strlen(text);
        if (size <= 0 || used + len + 2 > static_cast<size_t>(size)) {
            break;
        }
        std::memcpy(buf + used, text, len);
        buf[used + len] = ';';
        used += len + 1;
        buf[used] = '\0';
    }
}

int query(node_table *table, char *buf, int size) {
    if (table == nullptr) {
        return -1;
    }
    const node_entry &first = table->entries[0];
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const auto client =
        own(util_cmciConnect(first.xcu_addr, first.host_addr, first.ipmi_path, &status));
    own(status.msg);
    if (!client) {
        return -1;
    }
    status = CMPIStatus{CMPI_RC_OK, nullptr};
    const auto path = own(
        newCMPIObjectPath("root/cimv2", "CIM_SoftwareInstallationServiceCapabilities", nullptr));
    const auto found = own(
        path ? client->ft->enumInstances(client.get(), path.get(), 0, nullptr, &status) : nullptr);
    const auto message = own(status.msg);
    if (status.rc == CMPI_RC_OK && found && buf != nullptr) {
        while (found->ft->hasNext(found.get(), nullptr)) {
            CMPIInstance *inst = found->ft->getNext(found.get(), nullptr).value.inst;
            if (inst == nullptr) {
                continue;
            }
            CMPIStatus pst{CMPI_RC_OK, nullptr};
            const CMPIData d = inst->ft->getProperty(inst, "SupportedTargetTypes", &pst);
            own(pst.msg);
            if (pst.rc != CMPI_RC_OK || (d.state & CMPI_nullValue) != 0 ||
                (d.type & CMPI_ARRAY) == 0 || d.value.array == nullptr) {
                continue;
            }
            append_types(d.value.array, buf, size);
            break;
        }
    }
    return 0;
}

}  // namespace

extern "C" int get_xcu_support_fw_type(node_table *table, char *buf, int size) {
    return xcu::c_guard(-1, [&] { return query(table, buf, size); });
}
