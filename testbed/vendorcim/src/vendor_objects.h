// The instances the vendors' providers serve, as plain data made from the
// model: adapters, ports, cards and connectors, the installation services,
// the QLogic jobs, and the associations between them. The provider turns
// them into CMPI objects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vendor_model.h"

namespace xcu::testbed::vendorcim {

struct Path {
    std::string ns, cls;
    std::vector<std::pair<std::string, std::string>> keys;
};

using Value = std::variant<std::string, std::vector<std::string>, std::uint16_t, Path>;

struct Object {
    Path path;  // string keys; associations hold their references in refs
    std::vector<std::pair<std::string, Path>> refs;
    std::vector<std::pair<std::string, Value>> props;
};

// Where a port of an installation target belongs: the adapter whose firmware
// an installation on it changes.
struct Owner {
    std::vector<Adapter> *adapters = nullptr;
    std::size_t index = 0;
};

struct World {
    Vendors vendors;
    std::vector<Job> qlogic_jobs;
    std::optional<Job> brcmfwup_job;
};

// Every instance of class cls (exact name, any case) in namespace ns.
std::vector<Object> objects_of(World &w, const std::string &ns, const std::string &cls);

// The adapter behind the port class `cls` with DeviceID `device_id`.
std::optional<Owner> owner_of(World &w, const std::string &ns, const std::string &cls,
                              const std::string &device_id);

// Whether the scenario makes the association assoc_cls from source fail.
bool association_fails(World &w, const std::string &ns, const std::string &assoc_cls,
                       const Path &source);

bool same_name(const std::string &a, const std::string &b);

}  // namespace xcu::testbed::vendorcim
