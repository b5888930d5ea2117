// The IPMI fake: serves open, ioctl (IPMICTL_SEND_COMMAND,
// IPMICTL_RECEIVE_MSG_TRUNC) and close on registered device paths such as
// /dev/ipmi0, and hands out a real descriptor (an eventfd) that is readable
// while a response waits, so that poll works unchanged.
//
// Linked into a unit test (library xcuipmifake), a test registers devices and
// scripts their answers directly. Preloaded into the programs of the simulated
// host (library xcuipmipreload), it registers the scenario's devices with the
// XCU model as their responder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xcu::testbed::ipmi_fake {

struct Request {
    uint8_t netfn = 0;
    uint8_t cmd = 0;
    std::vector<uint8_t> data{};
    long msgid = 0;
    int addr_type = 0;
    int channel = 0;
    unsigned lun = 0;
    unsigned addr_len = 0;
};

// One message the driver delivers. bytes[0] is the completion code.
struct Response {
    std::vector<uint8_t> bytes{};
    int recv_type = 1;  // IPMI_RESPONSE_RECV_TYPE
    int netfn = -1;     // -1: the request's netfn | 1
    int cmd = -1;       // -1: the request's command
};

// Computes the answer to a request; nullopt leaves it unanswered.
using Responder = std::function<std::optional<Response>(const Request &)>;

class Device {
   public:
    virtual ~Device() = default;
    // Answers every request not taken by the script.
    virtual void set_responder(Responder r) = 0;
    // Scripted answers, used one per request in order before the responder;
    // a nullopt entry leaves that request unanswered.
    virtual void script(std::optional<Response> r) = 0;
    // A message already waiting in the driver's queue (late or foreign answer):
    // it goes to the most recently opened descriptor of this device, or, when
    // none is open, to the next one opened. Its message ID, network function,
    // command and address are those of as_answer_to (netfn | 1 unless the
    // response names its own; address type 0 stands for the system interface).
    virtual void queue_now(Response r, const Request &as_answer_to) = 0;
    // The next n submissions are refused (ioctl fails with EIO).
    virtual void refuse_sends(int n) = 0;
    // The next n fetches are refused (ioctl fails with EAGAIN), or all of them for -1.
    virtual void refuse_fetches(int n) = 0;
    // Every submission received, in order (refused ones included).
    virtual std::vector<Request> received() const = 0;
    // Fetch attempts seen (refused ones included).
    virtual int fetch_attempts() const = 0;
};

// Registers a device path; open() of exactly this path is served by the fake.
// Registering a path again replaces its device for later opens.
std::shared_ptr<Device> add_device(const std::string &path);
// Forgets one device path (descriptors still open keep their device).
void remove_device(const std::string &path);
// Forgets every device (descriptors still open are closed by their owners).
void reset();
// Number of fake descriptors currently open.
int open_descriptors();

}  // namespace xcu::testbed::ipmi_fake
