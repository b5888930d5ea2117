// The IPMI fake and the virtual clock, reset around every test.
#pragma once

#include <gtest/gtest.h>

#include <linux/ipmi.h>

#include <memory>
#include <vector>

#include "ipmi_fake.h"
#include "time_fake.h"

namespace xcu::test {

inline ipmifake::Response answer(std::vector<uint8_t> bytes) {
    ipmifake::Response r;
    r.bytes = std::move(bytes);
    return r;
}

inline ipmifake::Request request_of(uint8_t netfn, uint8_t cmd) {
    ipmifake::Request r;
    r.netfn = netfn;
    r.cmd = cmd;
    r.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    r.channel = IPMI_BMC_CHANNEL;
    return r;
}

class FakeXcuTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ipmifake::reset();
        timefake::reset();
        dev = ipmifake::add_device("/dev/ipmi0");
    }
    void TearDown() override {
        EXPECT_EQ(ipmifake::open_descriptors(), 0) << "a device was left open";
        ipmifake::reset();
        timefake::reset();
    }
    std::shared_ptr<ipmifake::Device> dev;
};

}  // namespace xcu::test
