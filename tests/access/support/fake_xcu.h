// The IPMI fake and the virtual clock, reset around every test.
#pragma once

#include <gtest/gtest.h>

#include <linux/ipmi.h>

#include <memory>
#include <vector>

#include "ipmi_fake.h"
#include "time_fake.h"

namespace xcu::test {

// Tests built on FakeXcuTest start with both fakes reset and one fake device at /dev/ipmi0,
// reachable through dev. The two helpers build the response and request records that such tests
// work with; a request is addressed to the BMC over the system interface.
inline xcu::testbed::ipmi_fake::Response answer(std::vector<uint8_t> bytes) {
    xcu::testbed::ipmi_fake::Response r;
    r.bytes = std::move(bytes);
    return r;
}

inline xcu::testbed::ipmi_fake::Request request_of(uint8_t netfn, uint8_t cmd) {
    xcu::testbed::ipmi_fake::Request r;
    r.netfn = netfn;
    r.cmd = cmd;
    r.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    r.channel = IPMI_BMC_CHANNEL;
    return r;
}

class FakeXcuTest : public ::testing::Test {
   protected:
    void SetUp() override {
        xcu::testbed::ipmi_fake::reset();
        xcu::testbed::time_fake::reset();
        dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    }
    void TearDown() override {
        // Checked before the reset, while the fake still holds the state the test left.
        EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0) << "a device was left open";
        xcu::testbed::ipmi_fake::reset();
        xcu::testbed::time_fake::reset();
    }
    std::shared_ptr<xcu::testbed::ipmi_fake::Device> dev;
};

}  // namespace xcu::test
