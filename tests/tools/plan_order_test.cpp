// xcuplan against the provider: on the same lists, the order and flags it
// prints are those that the provider's reader and OrderPkgInstallation give.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tovaprovider/descriptor.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"

namespace {

const std::string kPackages = "file://" XCU_TOOLS_PACKAGES "/";

std::string list_of(const std::vector<std::string> &files) {
    std::string list;
    for (const std::string &f : files) {
        list += (list.empty() ? "" : "|") + kPackages + f;
    }
    return list;
}

struct Step {
    int index;
    int flag;
    bool operator==(const Step &) const = default;
};

// The run's own steps for a file:// list, up to the order.
std::vector<Step> provider_order(const std::string &list) {
    initPkgInstall(list.c_str());
    for (int i = 0; i < pkgnum; ++i) {
        if (GetFileFromLocalOrTFTP(pkgInstance[i].xmlURI, i, nullptr) != 0) {
            getPkgAssociation(i);
        }
    }
    OrderPkgInstallation();
    std::vector<Step> steps;
    for (int m = 0; m < pkgnum; ++m) {
        steps.push_back({PkgSeq[m], pkgInstance[PkgSeq[m]].orderFlag});
    }
    return steps;
}

std::vector<Step> plan_order(const std::string &list) {
    const std::string command = std::string(XCU_XCUPLAN) + " --json '" + list + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> out(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, out.get())) > 0;) {
        text.append(buf, n);
    }
    std::vector<Step> steps;
    const nlohmann::json plan = nlohmann::json::parse(text);
    for (const auto &p : plan.at("packages")) {
        steps.push_back({p.at("index").get<int>(), p.at("order_flag").get<int>()});
    }
    return steps;
}

TEST(PlanOrder, IsTheProvidersOrder) {
    const std::vector<std::vector<std::string>> lists = {
        // a prerequisite with a supersedes chain, an unreadable descriptor, an adapter package
        {"uefi.xml", "xcu.xml", "diags.xml", "diags_old.xml", "missing.xml", "qlogic.xml"},
        // prerequisites listed after and before their packages, one missing
        {"fpga.xml", "needs_missing.xml", "xcu.xml", "uefi.xml", "diags.xml"},
        // equal flags, a package of another type, a file that is no descriptor
        {"qlogic.xml", "vmware.xml", "not_update.xml", "not_descriptor.xml", "diags_old.xml"},
        {"xcu.xml"},
        // more locations than the table holds: the first 20 are read
        std::vector<std::string>(22, "diags.xml"),
    };
    for (const auto &files : lists) {
        const std::string list = list_of(files);
        const std::vector<Step> expected = provider_order(list);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(plan_order(list), expected) << list;
    }
}

}  // namespace
