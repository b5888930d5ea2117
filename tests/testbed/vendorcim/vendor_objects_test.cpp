// The instances made from the model: what a scenario leaves out, the
// associations of converged adapters, and the adapter behind a target.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "vendor_objects.h"

namespace {

using namespace xcu::testbed::vendorcim;
using nlohmann::json;

// The section goes under host_cim.vendors before it is parsed, so a test writes just the vendor
// part. The other two members of the World start empty; the job test fills qlogic_jobs itself.
World world(const json &section) {
    return World{parse_vendors({{"host_cim", {{"vendors", section}}}}), {}, {}};
}

// Null means the property is absent, which the tests keep apart from a present but empty value.
// The pointer leads into o.props, so the Object must outlive it.
const Value *prop(const Object &o, const std::string &name) {
    for (const auto &[n, v] : o.props) {
        if (n == name)
            return &v;
    }
    return nullptr;
}

// Null both for an absent property and for one that holds another type than a string. Tests
// therefore dereference the result only where the scenario must yield a string.
const std::string *text(const Object &o, const std::string &name) {
    const Value *v = prop(o, name);
    return v ? std::get_if<std::string>(v) : nullptr;
}

// Looks at the keys of the path, not at the properties; an instance can have the one without the
// other.
bool has_key(const Object &o, const std::string &name) {
    for (const auto &[n, v] : o.path.keys) {
        if (n == name)
            return true;
    }
    return false;
}

// The three ports cover the three cases of a field: left out, it falls back to the adapter's
// serial "BR1"; null, the property is missing; a string, it is taken as it is.
TEST(VendorObjects, BrocadePortsNameTheirAdapterUnlessTheScenarioSaysOtherwise) {
    World w =
        world({{"brocade",
                {{"adapters",
                  {{{"serial", "BR1"},
                    {"ports", {{{"device_id", "a"}}, {{"name", nullptr}}, {{"name", "other"}}}}}}},
                 {"service", {{"system_names", {"h1", nullptr}}}}}}});
    // The class name is in lower case on purpose of the lookup: CIM class names match without
    // regard to case.
    std::vector<Object> ports = objects_of(w, "root/brocade", "brocade_portcontroller");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(*text(ports[0], "Name"), "BR1");
    EXPECT_FALSE(text(ports[1], "Name"));
    EXPECT_EQ(*text(ports[2], "Name"), "other");
    EXPECT_EQ(*text(ports[0], "SystemName"), "h1");
    // A port without DeviceID still has a key, but not the property the driver reads.
    EXPECT_FALSE(text(ports[1], "DeviceID"));
    // The made-up DeviceID counts from zero, adapter first and port second, so "brocade-0-1" is
    // the second port of the first adapter. The lookup by owner_of below must accept the same
    // made-up ID.
    EXPECT_EQ(ports[1].path.keys.back(),
              (std::pair<std::string, std::string>{"DeviceID", "brocade-0-1"}));
    EXPECT_EQ(*text(ports[0], "DeviceID"), "a");
    ASSERT_TRUE(owner_of(w, "root/brocade", "BROCADE_PortController", "brocade-0-1"));
    // A known DeviceID is not enough: a class that is no port controller, or another vendor's
    // namespace, finds no owner.
    EXPECT_FALSE(owner_of(w, "root/brocade", "BROCADE_PhysicalPackage", "a"));
    EXPECT_FALSE(owner_of(w, "root/emulex", "BROCADE_PortController", "a"));

    std::vector<Object> services =
        objects_of(w, "root/brocade", "BROCADE_HBASoftwareInstallationService");
    // Each entry of system_names gives one service. The null entry still gives an instance, but
    // one whose path lacks the SystemName key.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_TRUE(has_key(services[0], "SystemName"));
    EXPECT_FALSE(has_key(services[1], "SystemName"));
}

TEST(VendorObjects, ConvergedPortsReachTheirCardOnlyThroughConnectorAndContainer) {
    // p0 has the whole chain, p1 lacks the connector and p2 lacks the card. So PortRealizes exists
    // for p0 and p2, while CardContainer exists for p0 alone.
    World w = world({{"emulex",
                      {{"cna_adapters",
                        {{{"part_number", "OCe14102"},
                          {"ports",
                           {{{"device_id", "p0"}, {"identity", "MAC-0"}},
                            {{"device_id", "p1"}, {"connector", false}},
                            {{"device_id", "p2"}, {"card", false}}}}}}}}}});
    std::vector<Object> ports = objects_of(w, "root/emulex", "ELXUCNA_EthernetPort");
    ASSERT_EQ(ports.size(), 3u);
    const auto *identity =
        std::get_if<std::vector<std::string>>(prop(ports[0], "OtherIdentifyingInfo"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, std::vector<std::string>{"MAC-0"});
    EXPECT_FALSE(prop(ports[1], "OtherIdentifyingInfo"));

    std::vector<Object> realizes = objects_of(w, "root/emulex", "ELXUCNA_PortRealizes");
    ASSERT_EQ(realizes.size(), 2u);
    // In PortRealizes refs[0] is the connector and refs[1] the port, whose last key holds the
    // device ID.
    EXPECT_EQ(realizes[0].refs[1].second.keys.back().second, "p0");
    EXPECT_EQ(realizes[1].refs[1].second.keys.back().second, "p2");
    std::vector<Object> containers = objects_of(w, "root/emulex", "ELXUCNA_CardContainer");
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].refs[0].second.cls, "ELXUCNA_Card");
    // The connector must have equal keys in both associations, or a client could not go on from
    // the port's connector to the card.
    EXPECT_EQ(containers[0].refs[1].second.keys, realizes[0].refs[0].second.keys);
}

TEST(VendorObjects, QlogicAssociationsFailOnlyWhereTheScenarioSays) {
    World w = world(
        {{"qlogic",
          {{"adapters",
            {{{"serial", "Q1"}, {"nic_association_fails", true}, {"fc_ports", {json::object()}}},
             {{"serial", "Q2"}, {"ports", {json::object()}}}}}}}});
    // The second key, Tag, carries the adapter's serial; the path for Q2 differs from this one
    // there and nowhere else.
    Path q1{"qlogic/cimv2",
            "QLogic_Adapter_PhysicalPackage",
            {{"CreationClassName", "QLogic_Adapter_PhysicalPackage"}, {"Tag", "Q1"}}};
    Path q2 = q1;
    q2.keys[1].second = "Q2";
    EXPECT_TRUE(
        association_fails(w, "qlogic/cimv2", "QLogic_NIC_PhysicalPackagePortController", q1));
    // The flag is set on Q1 and concerns the NIC association, so the FCHBA association of Q1 and
    // the NIC association of Q2 must go on working.
    EXPECT_FALSE(
        association_fails(w, "qlogic/cimv2", "QLogic_FCHBA_PhysicalPackagePortController", q1));
    EXPECT_FALSE(
        association_fails(w, "qlogic/cimv2", "QLogic_NIC_PhysicalPackagePortController", q2));

    // Ports given as empty objects get made-up IDs of kind, adapter index and port index:
    // "qlogic-NIC-1-0" belongs to adapter 1. The kind must fit the class asked for, as the last
    // check shows.
    std::optional<Owner> fc =
        owner_of(w, "qlogic/cimv2", "QLogic_FCHBA_PortController", "qlogic-FCHBA-0-0");
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->index, 0u);
    std::optional<Owner> nic =
        owner_of(w, "qlogic/cimv2", "QLogic_NIC_PortController", "qlogic-NIC-1-0");
    ASSERT_TRUE(nic);
    EXPECT_EQ(nic->index, 1u);
    EXPECT_FALSE(owner_of(w, "qlogic/cimv2", "QLogic_NIC_PortController", "qlogic-FCHBA-0-0"));
}

TEST(VendorObjects, JobsShowTheirLastStepWithoutAdvancing) {
    World w = world(json::object());
    Reply running, done;
    running.value = 4;
    done.value = 7;
    w.qlogic_jobs.push_back(Job{"QLGJOB-1", {running, done}, 0, {}, false});
    // Enumerates anew on each call, so two equal results show that listing the jobs does not move
    // them on. std::get throws if JobState is not a uint16.
    auto state = [&] {
        std::vector<Object> jobs = objects_of(w, "qlogic/cimv2", "QLogic_ConcreteJob");
        return std::get<std::uint16_t>(*prop(jobs.at(0), "JobState"));
    };
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(state(), 4);
    // Looking is what advances a job. The state is checked after the second look, when the reply
    // with value 7 has been reached.
    w.qlogic_jobs[0].look(7);
    w.qlogic_jobs[0].look(7);
    EXPECT_EQ(state(), 7);
}

}  // namespace
