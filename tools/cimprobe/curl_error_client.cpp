// cimprobe: opens a CIM client connection to a CIM server (normally a node's
// XCU on its in-band address), enumerates the instances of one class and
// prints each with its properties, and the time the enumeration took.
//   cimprobe address port namespace classname [scheme [userid password]]
// Without a user ID and password on the command line the XCU's in-band
// credentials are fetched over IPMI through /dev/ipmi0. HTTPS connections
// verify the server's certificate and name against the configured trust
// store. Everything goes to standard output; the exit status is always 0.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <CimClientLib/cmci.h>

#include "xcu/c_guard.h"
#include "xcu/cmpi_util.h"
#include "xcu/password_mask.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/credential.h"
#include "xcuaccess/xcu_client.h"

namespace {

using xcu::own;
using xcu::text_of;

// User ID and password buffers: 29 characters and a terminator; longer arguments are cut.
constexpr size_t kCredLen = 30;

void usage() {
    std::printf("cimprobe  ip port namespace  classname  http/https userid passwd \n ");
    std::printf("cimprobe  ip port namespace  classname  http/https \n ");
}

unsigned long long unsigned_value(const CMPIData &d) {
    switch (d.type) {
        case CMPI_uint8:
            return d.value.uint8;
        case CMPI_uint16:
            return d.value.uint16;
        default:
            return d.value.uint32;
    }
}

void print_property(const CMPIData &d, const char *name) {
    switch (d.type) {
        case CMPI_string:
        case CMPI_chars: {
            const char *text = xcu::chars_of(d);
            std::printf(" %s: %s; ", name, text != nullptr ? text : "");
            break;
        }
        case CMPI_uint32:
        case CMPI_uint16:
        case CMPI_uint8:
            std::printf(" %s: %s; ", name, std::to_string(unsigned_value(d)).c_str());
            break;
        default:
            std::printf(" %s: (other); ", name);
            break;
    }
    std::printf("\n ");
}

void print_instances(CMPIEnumeration *found) {
    int number = 0;
    while (found->ft->hasNext(found, nullptr)) {
        std::printf("The enumInstanceNames result num : %d  \n", number++);
        CMPIInstance *inst = found->ft->getNext(found, nullptr).value.inst;
        if (inst == nullptr) {
            continue;
        }
        const CMPICount count = inst->ft->getPropertyCount(inst, nullptr);
        std::printf("Property num : %d  \n", static_cast<int>(count));
        for (CMPICount i = count; i-- > 0;) {
            CMPIString *name = nullptr;
            const CMPIData d = inst->ft->getPropertyAt(inst, i, &name, nullptr);
            const auto owned_name = own(name);
            if ((d.state & CMPI_nullValue) == 0) {
                print_property(d, text_of(name));
            }
        }
    }
}

void probe(int argc, char **argv) {
    if (argc - 1 < 4) {
        usage();
        return;
    }
    const char *address = argv[1];
    const char *port = argv[2];
    const char *name_space = argv[3];
    const char *class_name = argv[4];
    char userid[kCredLen] = {};
    char password[kCredLen] = {};
    if (argc - 1 == 7) {
        xcu_strcopy(userid, sizeof userid, argv[6]);
        xcu_strcopy(password, sizeof password, argv[7]);
    } else if (util_get_xcu_credential(userid, password, XCU_IPMI_DEV0) != 0) {
        std::printf("Get xcu credential from ipmi failed. \n ");
        return;
    }
    std::printf(
        "cimprobe  ip  %s ; port  %s ;userid %s ; passwd %s ;namespace  %s;  classname   %s \n ",
        address, port, userid, xcu::kPasswordMask, name_space, class_name);

    const char *scheme =
        std::strcmp(port, "5989") == 0 ? "https" : (argc - 1 >= 5 ? argv[5] : nullptr);
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const auto client =
        own(xcu::access::open_xcu_client(address, scheme, port, userid, password, &status));
    if (!client) {
        std::printf("cim connect failed\n");
        own(status.msg);
        return;
    }
    if (status.rc != CMPI_RC_OK) {
        std::printf("cmciConnect connect error:  %d", static_cast<int>(status.rc));
        own(status.msg);
        return;
    }
    const auto path = own(newCMPIObjectPath(name_space, class_name, nullptr));
    const time_t start = time(nullptr);
    const auto found =
        own(client->ft->enumInstances(client.get(), path.get(), 0, nullptr, &status));
    const auto message = own(status.msg);
    const time_t end = time(nullptr);
    std::printf(" enumInstances result, time cosuming:%d,   return code : %d, %s \n",
                static_cast<int>(end - start), static_cast<int>(status.rc),
                status.msg != nullptr ? text_of(status.msg) : "(null)");
    if (status.rc == CMPI_RC_OK && found) {
        print_instances(found.get());
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Nothing to report beyond what was printed: the outcome is the text.
    xcu::c_guard([&] { probe(argc, argv); });
    return 0;
}
