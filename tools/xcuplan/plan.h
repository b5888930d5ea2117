// The installation plan of a package list: what the package installation
// provider's run would read and the order it would take, made with the
// provider's own reader, ordering and installer choice, without fetching,
// deploying or removing anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovaprovider/ordering.h"

namespace xcu::plan {

struct Prerequisite {
    std::string id;
    bool found = false;  // a package of the list has this identification code
};

struct PlannedPackage {
    int index = 0;  // place in the request's list, from 0
    std::string descriptor;
    std::string id;  // identificationCode
    std::string name;
    std::string category;
    std::string type;
    std::string payload;
    int order_flag = 0;
    provider::InstallerKind installer = provider::InstallerKind::None;
    bool installer_in_provider = false;  // the provider holds the chosen installer
    std::vector<Prerequisite> prerequisites;
};

struct Plan {
    std::vector<PlannedPackage> packages;  // in the order of installation
    std::vector<std::string> problems;     // one line each
};

// The plan of a "|"-separated list of file:// descriptor locations. Nothing,
// with why in refusal, for a list that holds anything else: the other kinds
// are fetched through the XCU, which a preview must not do.
std::optional<Plan> make_plan(std::string_view uri_list, std::string &refusal);

// Names of the installers and of the order flags, for people and scripts.
std::string_view installer_name(provider::InstallerKind kind);
std::string_view flag_meaning(int order_flag);
// What the run does with the package.
std::string action_of(const PlannedPackage &p);

}  // namespace xcu::plan
