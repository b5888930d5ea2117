// The firmware target types an XCU supports, from its software installation
// service capabilities.
#include "xcu_cimom_interact.h"

#include <cstring>

#include <CimClientLib/cmci.h>

#include "xcuaccess/xcu_cimom_connect.h"

namespace {

template <typename T>
void release(T *object) {
    if (object != nullptr) {
        object->ft->release(object);
    }
}

// Appends the elements of the array that fit; see the header for the rule.
void append_types(const CMPIArray *types, char *buf, int size) {
    size_t used = 0;
    const CMPICount count = types->ft->getSize(types, nullptr);
    for (CMPICount i = 0; i < count; ++i) {
        CMPIStatus st{CMPI_RC_OK, nullptr};
        const CMPIData d = types->ft->getElementAt(types, i, &st);
        const char *text = nullptr;
        if (st.rc == CMPI_RC_OK && (d.state & CMPI_nullValue) == 0) {
            if (d.type == CMPI_string && d.value.string != nullptr) {
                text = static_cast<const char *>(d.value.string->hdl);
            } else if (d.type == CMPI_chars) {
                text = d.value.chars;
            }
        }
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
    CMCIClient *client =
        util_cmciConnect(first.xcu_addr, first.host_addr, first.ipmi_path, &status);
    release(status.msg);
    if (client == nullptr) {
        return -1;
    }
    status = CMPIStatus{CMPI_RC_OK, nullptr};
    CMPIObjectPath *path =
        newCMPIObjectPath("root/cimv2", "CIM_SoftwareInstallationServiceCapabilities", nullptr);
    CMPIEnumeration *found =
        path != nullptr ? client->ft->enumInstances(client, path, 0, nullptr, &status) : nullptr;
    if (status.rc == CMPI_RC_OK && found != nullptr && buf != nullptr) {
        while (found->ft->hasNext(found, nullptr)) {
            const CMPIInstance *inst = found->ft->getNext(found, nullptr).value.inst;
            if (inst == nullptr) {
                continue;
            }
            CMPIStatus pst{CMPI_RC_OK, nullptr};
            const CMPIData d = inst->ft->getProperty(inst, "SupportedTargetTypes", &pst);
            release(pst.msg);
            if (pst.rc != CMPI_RC_OK || (d.state & CMPI_nullValue) != 0 ||
                (d.type & CMPI_ARRAY) == 0 || d.value.array == nullptr) {
                continue;
            }
            append_types(d.value.array, buf, size);
            break;
        }
    }
    release(status.msg);
    release(path);
    release(found);
    release(client);
    return 0;
}

}  // namespace

extern "C" int get_xcu_support_fw_type(node_table *table, char *buf, int size) {
    try {
        return query(table, buf, size);
    } catch (...) {
        return -1;
    }
}
