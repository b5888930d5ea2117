// What the adapter driver tests share: a Minizip that unpacks only the payload
// configuration the test gives it, instances with properties, and a package
// record ready for an installer.
#pragma once

#include <gtest/gtest.h>

#include <cmpidt.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "scripted_broker.h"

namespace xcu::test {

namespace minizip {

struct Call {
    std::string archive;
    std::string directory;
};

// Every Minizip call; result is what it returns, and when it is 0 the
// directory is made, with config (unless empty) as its image/payload.xml.
extern std::vector<Call> calls;
extern int result;
extern std::string config;

void reset();

}  // namespace minizip

struct PayloadFit {
    std::string file;
    std::string order;  // "" for none
    std::vector<std::string> dfns;
};

// A payload configuration of the given payloads.
std::string payload_config(const std::vector<PayloadFit> &payloads);

using Props = std::initializer_list<std::pair<const char *, const char *>>;

// An instance of class_name in ns with the string properties given (null
// values are left out); its path has the key "Id" = id.
CMPIInstance *instance(const char *ns, const char *class_name, const char *id, Props props);

// The in-arguments of the calls of method, in order.
std::vector<const BrokerCall *> calls_of(const ScriptedBroker &broker, const std::string &method);

// The record's DFN entries in use, each "DFN=DeviceID".
std::vector<std::string> dfn_entries();

// The uint16 values of an array argument.
std::vector<unsigned> uint16s(const CMPIArgs *args, const char *name);

class DriverTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;
    static std::string status();

    ScriptedBroker broker_;
};

}  // namespace xcu::test
