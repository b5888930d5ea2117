// The XCU's side of the in-band IPMI requests, as one node of a scenario
// answers them. README.md lists the requests, the answers and the faults.
#pragma once

#include <cstdint>
#include <optional>

#include "ipmi_fake.h"
#include "scenario/scenario.h"

namespace xcu::testbed::ipmi_fake {

// Completion codes of the IPMI standard used by the model.
constexpr uint8_t kCcOk = 0x00;
constexpr uint8_t kCcParamNotSupported = 0x80;  // LAN configuration parameter
constexpr uint8_t kCcInvalidCommand = 0xC1;
constexpr uint8_t kCcOutOfRange = 0xC9;
constexpr uint8_t kCcMoreData = 0xCA;  // cannot return all the bytes asked for
constexpr uint8_t kCcInvalidData = 0xCC;

// The key of the firmware build identifier in the 0x3A/0xC4 request.
inline constexpr char kBuildIdKey[] = "/v2/zavc/build_id";

// The answer of `node`'s XCU to one request, faults included; nullopt: none.
std::optional<Response> xcu_answer(const xcu::testbed::Complex &complex,
                                   const xcu::testbed::Node &node, const Request &req);

// A responder for the fake device of `node`; it keeps copies of what it needs.
Responder make_xcu_responder(const xcu::testbed::Scenario &s, const xcu::testbed::Node &node);

}  // namespace xcu::testbed::ipmi_fake
