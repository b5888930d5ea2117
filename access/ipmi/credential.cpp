// The XCU's in-band user ID over IPMI and the password derived from it.
#include "xcuaccess/credential.h"

#include <cstring>

#include "password.h"
#include "xcu/ipmi_device.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/limits.h"

namespace {

constexpr uint8_t kNetfn = 0x3A;
constexpr uint8_t kCmdUserId = 0x64;

}  // namespace

extern "C" int util_get_xcu_credential(char *user_id, char *password, const char *dev_path) {
    if (user_id == nullptr || password == nullptr) {
        return -1;
    }
    // Zeroed, so that the bytes a short answer leaves out read as 0.
    uint8_t resp[XCU_IPMI_RESP_MAX] = {};
    xcu::IpmiDevice dev(dev_path);
    if (!dev.is_open()) {
        return -1;
    }
    uint16_t len = sizeof resp;
    // An answer without even its completion code is no answer.
    if (send_kcs_IPMI_command(dev.fd(), kCmdUserId, nullptr, 0, resp, &len, kNetfn) != 0 ||
        len == 0 || resp[0] != 0) {
        xcu_log(" util_get_xcu_credential  send IPMI cmd failed");
        return -1;
    }
    std::memcpy(user_id, resp + 1, XCU_CREDENTIAL_LEN);
    xcu::access::util_pw_gen(resp + 1, password);
    return 0;
}
