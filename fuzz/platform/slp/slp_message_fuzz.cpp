// Fuzz target for SLP message decoding in both directions: the user agent's
// readers of replies and the service agent's handling of requests. Every
// answer the agent builds must read back as a well-formed message.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "agent.h"
#include "attr_value.h"
#include "slpwire/slp_wire.h"

namespace {

const xcu::testbed::slp_agent::AgentConfig &agent() {
    static const xcu::testbed::slp_agent::AgentConfig c =
        xcu::testbed::slp_agent::parse_agent_config(nlohmann::json::object(), "169.254.95.118");
    return c;
}

void read_as_reply(std::span<const uint8_t> body) {
    if (auto r = xcu::slp::read_attrrply(body)) {
        xcu::access::discovery::value_in_parens(r->attrs, "cimxml-port-https");
        xcu::access::discovery::value_in_parens(r->attrs, "cimxml-port-http", "cimxml-port-https");
        xcu::access::discovery::value_in_colons(r->attrs, "cimxml-https");
        xcu::access::discovery::value_in_colons(r->attrs, "cimxml-http", "cimxml-https");
    }
    xcu::slp::read_srvrply(body);
    xcu::slp::read_saadvert(body);
    xcu::slp::read_daadvert(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::span<const uint8_t> datagram(data, size);
    if (auto m = xcu::slp::read_message(datagram)) {
        read_as_reply(m->body);
        xcu::slp::read_srvrqst(m->body);
        xcu::slp::read_attrrqst(m->body);
        xcu::slp::read_srvtyperqst(m->body);
    }
    for (int way = 0; way < 3; ++way) {
        xcu::testbed::slp_agent::Received in;
        in.datagram = datagram;
        in.multicast = way == 1;
        in.stream = way == 2;
        in.own_addrs = {"169.254.95.118"};
        xcu::testbed::slp_agent::Answer a = xcu::testbed::slp_agent::answer(agent(), in);
        if (a.reply && !xcu::slp::read_message(*a.reply)) {
            std::abort();  // the agent built something it cannot read itself
        }
    }
    return 0;
}
