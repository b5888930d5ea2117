/*
 * Builds the CIM instances of each vendor namespace from the current state of the World, anew for
 * every query, so a firmware change shows up in the next one. objects_of lets all_objects choose
 * the builder by namespace and then filters by class. Ids the scenario leaves out are made up from
 * list positions. owner_of and association_fails work back from such an id to its adapter by
 * computing it again, so prefixes and fallbacks must stay the same on both sides.
 */
#include "vendor_objects.h"

#include <algorithm>
#include <cctype>

namespace xcu::testbed::vendorcim {

namespace {

constexpr char kBrocade[] = "root/brocade";
constexpr char kEmulex[] = "root/emulex";
constexpr char kQlogic[] = "qlogic/cimv2";
constexpr char kBrcmfwup[] = "brcmfwup/cimv2";
constexpr char kIlfu[] = "ilfu/cimv2";
constexpr char kOmcSystem[] = "OMC_UnitaryComputerSystem";
constexpr char kQlogicSystem[] = "QLogic_Adapter_ComputerSystem";

// Collects the objects of one namespace. The reference add returns holds only until the next add,
// which may move the whole vector; code that needs an object's path later copies it first.
struct Builder {
    std::string ns;
    std::vector<Object> out;

    Object &add(const std::string &cls) {
        out.push_back(Object{Path{ns, cls, {}}, {}, {}});
        return out.back();
    }
};

// A key goes into the path and the properties, so that both show the same value.
void key(Object &o, const std::string &name, const std::string &value) {
    o.path.keys.emplace_back(name, value);
    o.props.emplace_back(name, value);
}

// An absent value leaves the key out of both places, which makes an instance with an incomplete
// path.
void key_if(Object &o, const std::string &name, const Text &value) {
    if (value)
        key(o, name, *value);
}

// An absent value adds no property at all, not an empty one.
void prop(Object &o, const std::string &name, const Text &value) {
    if (value)
        o.props.emplace_back(name, *value);
}

void ref(Object &o, const std::string &name, const Path &p) { o.refs.emplace_back(name, p); }

// Devices need one system name even when the service has several or none: the first that isn't
// null is taken, and esxhost when there is none.
std::string system_of(const Service &s) {
    for (const Text &name : s.system_names) {
        if (name)
            return *name;
    }
    return "esxhost";
}

std::string fallback(const Text &value, const std::string &made) { return value.value_or(made); }

// One instance per system name; a null name leaves the key out.
void services(Builder &b, const Service &s, const std::string &cls, const std::string &name,
              const std::string &system_class) {
    for (const Text &system : s.system_names) {
        Object &o = b.add(cls);
        key(o, "CreationClassName", cls);
        key_if(o, "SystemName", system);
        key(o, "Name", name);
        key(o, "SystemCreationClassName", system_class);
    }
}

// A facade has one service instance with fixed keys, so the system_names of the scenario have no
// effect on it.
void facade_service(Builder &b, const std::string &prefix) {
    Object &o = b.add(prefix + "_SoftwareInstallationService");
    key(o, "SystemCreationClassName", prefix + " Provider");
    key(o, "SystemName", "Management Controller");
    key(o, "Name", prefix + "SoftwareInstallationService");
    key(o, "CreationClassName", prefix + "_SoftwareInstallationService");
}

Object &package(Builder &b, const std::string &cls, const std::string &tag) {
    Object &o = b.add(cls);
    key(o, "CreationClassName", cls);
    key(o, "Tag", tag);
    return o;
}

// A device always has its keys; a DeviceID the scenario leaves out is made
// up for the key but missing as the property the drivers read.
Object &device(Builder &b, const std::string &cls, const std::string &system_class,
               const std::string &system, const Text &device_id, const std::string &made) {
    Object &o = b.add(cls);
    key(o, "SystemCreationClassName", system_class);
    key(o, "SystemName", system);
    key(o, "CreationClassName", cls);
    // The made-up id goes into the path alone. It has to equal what owner_of computes for the same
    // device, or the owner would not be found.
    o.path.keys.emplace_back("DeviceID", fallback(device_id, made));
    prop(o, "DeviceID", device_id);
    return o;
}

// Adapter 0, port 1 with "brocade-" gives brocade-0-1. The dash between the numbers keeps adapter
// 1, port 11 apart from adapter 11, port 1.
std::string made_id(const std::string &prefix, std::size_t i, std::size_t j) {
    return prefix + std::to_string(i) + "-" + std::to_string(j);
}

// The DeviceID a port has in its path, whether given or made up; owner_of compares against this.
std::string port_id(const Port &p, const std::string &prefix, std::size_t i, std::size_t j) {
    return fallback(p.device_id, made_id(prefix, i, j));
}

void brocade(World &w, Builder &b) {
    const Vendors &v = w.vendors;
    std::string system = system_of(v.brocade_hba);
    for (std::size_t i = 0; i < v.brocade.size(); ++i) {
        const Adapter &a = v.brocade[i];
        Object &card = package(b, "BROCADE_PhysicalPackage",
                               fallback(a.serial, "brocade-" + std::to_string(i)));
        prop(card, "Model", a.model);
        prop(card, "SerialNumber", a.serial);
        prop(card, "FirmwareVersion", a.firmware);
        for (std::size_t j = 0; j < a.ports.size(); ++j) {
            const Port &p = a.ports[j];
            Object &o = device(b, "BROCADE_PortController", "BROCADE_ComputerSystem", system,
                               p.device_id, made_id("brocade-", i, j));
            // A name given as null leaves the property out, while a name missing from the scenario
            // shows the adapter's serial number, if it has one.
            prop(o, "Name", p.name_given ? p.name : a.serial);
            prop(o, "FirmwareVersion", a.firmware);
        }
    }
    services(b, v.brocade_hba, "BROCADE_HBASoftwareInstallationService",
             "Brocade Adapter Software Update Service", "BROCADE_ComputerSystem");
}

void emulex(World &w, Builder &b) {
    const Vendors &v = w.vendors;
    std::string fc_system = system_of(v.emulex_fc_service);
    for (std::size_t i = 0; i < v.emulex_fc.size(); ++i) {
        const Adapter &a = v.emulex_fc[i];
        // An FC adapter has no port list here: each one gives a product data object and a single
        // port, both showing the adapter's firmware.
        Object &vpd = b.add("ELXHBA_VitalProductData");
        key(vpd, "Tag", "elxfc-" + std::to_string(i));
        prop(vpd, "InstanceID", a.instance_id);
        prop(vpd, "FieldV2", a.field_v2);
        prop(vpd, "FirmwareVersion", a.firmware);
        // The adapter's instance_id doubles as the port's DeviceID. Without one, adapter 0 has the
        // key elxfc-0 and no DeviceID property.
        Object &port = device(b, "ELXHBA_FCPort", kOmcSystem, fc_system, a.instance_id,
                              "elxfc-" + std::to_string(i));
        prop(port, "FirmwareVersion", a.firmware);
    }
    services(b, v.emulex_fc_service, "ELXHBA_SoftwareInstallationService",
             "ELXHBA_FCSoftwareInstallationService", kOmcSystem);

    std::string cna_system = system_of(v.emulex_cna_service);
    for (std::size_t i = 0; i < v.emulex_cna.size(); ++i) {
        const Adapter &a = v.emulex_cna[i];
        std::string tag = "elxcna-" + std::to_string(i);
        Object &card = package(b, "ELXUCNA_Card", tag);
        prop(card, "PartNumber", a.part_number);
        prop(card, "FirmwareVersion", a.firmware);
        // Copied because the objects added in the loop may move the card, and the container link
        // of each port needs its path.
        Path card_path = card.path;
        for (std::size_t j = 0; j < a.ports.size(); ++j) {
            const Port &p = a.ports[j];
            Object &port = device(b, "ELXUCNA_EthernetPort", kOmcSystem, cna_system, p.device_id,
                                  made_id("elxcna-", i, j));
            prop(port, "InstanceID", p.instance_id);
            // The property is an array, so the single identity is wrapped in a list of one.
            if (p.identity)
                port.props.emplace_back("OtherIdentifyingInfo",
                                        std::vector<std::string>{*p.identity});
            prop(port, "FirmwareVersion", a.firmware);
            Path port_path = port.path;
            // A port leads to its card in two links, from port to connector and from connector to
            // card. Without a connector both are missing; without card the connector exists but
            // belongs to no card. That lets a scenario break the chain at either place.
            if (!p.connector)
                continue;
            Object &conn = package(b, "ELXUCNA_PhysicalConnector", tag + "-" + std::to_string(j));
            Path conn_path = conn.path;
            Object &realizes = b.add("ELXUCNA_PortRealizes");
            ref(realizes, "Antecedent", conn_path);
            ref(realizes, "Dependent", port_path);
            if (p.card) {
                Object &container = b.add("ELXUCNA_CardContainer");
                ref(container, "GroupComponent", card_path);
                ref(container, "PartComponent", conn_path);
            }
        }
    }
    services(b, v.emulex_cna_service, "ELXUCNA_SoftwareInstallationService",
             "ELXUCNA_SoftwareInstallationService", kOmcSystem);
}

// The card's Tag, the SystemName of its ports and the search in association_fails all use this, so
// they agree even when the serial number is missing.
std::string qlogic_tag(const Adapter &a, std::size_t i) {
    return fallback(a.serial, "qlogic-" + std::to_string(i));
}

// The kind, NIC or FCHBA, goes into the class names and the made-up ids, such as qlogic-NIC-0-1.
// owner_of spells out the same prefixes, so a new kind needs an entry there too.
void qlogic_ports(Builder &b, const std::vector<Port> &ports, const std::string &kind,
                  const Path &adapter, const std::string &tag, const std::string &firmware,
                  std::size_t i) {
    for (std::size_t j = 0; j < ports.size(); ++j) {
        Object &port = device(b, "QLogic_" + kind + "_PortController", kQlogicSystem, tag,
                              ports[j].device_id, made_id("qlogic-" + kind + "-", i, j));
        prop(port, "FirmwareVersion", firmware);
        Path port_path = port.path;
        Object &link = b.add("QLogic_" + kind + "_PhysicalPackagePortController");
        ref(link, "Antecedent", adapter);
        ref(link, "Dependent", port_path);
    }
}

void qlogic(World &w, Builder &b) {
    const Vendors &v = w.vendors;
    for (std::size_t i = 0; i < v.qlogic.size(); ++i) {
        const Adapter &a = v.qlogic[i];
        std::string tag = qlogic_tag(a, i);
        Object &card = package(b, "QLogic_Adapter_PhysicalPackage", tag);
        prop(card, "Model", a.model);
        prop(card, "SerialNumber", a.serial);
        prop(card, "FirmwareVersion", a.firmware);
        // qlogic_ports adds objects, which may move the card, so it gets a copy of the path and
        // not a reference into the vector.
        Path card_path = card.path;
        qlogic_ports(b, a.ports, "NIC", card_path, tag, a.firmware, i);
        qlogic_ports(b, a.fc_ports, "FCHBA", card_path, tag, a.firmware, i);
    }
    // Both services have the same Name; the class is what tells them apart.
    services(b, v.qlogic_nic, "QLogic_NIC_SoftwareInstallationService", "CNA_SW_INSTALLER",
             kQlogicSystem);
    services(b, v.qlogic_fc, "QLogic_FCHBA_SoftwareInstallationService", "CNA_SW_INSTALLER",
             kQlogicSystem);
    // With two steps, a job not yet looked at shows step 0, after one look still step 0, after two
    // step 1, and after five still step 1. A job without steps must not get here, as there would
    // be nothing to index.
    for (const Job &j : w.qlogic_jobs) {
        Object &o = b.add("QLogic_ConcreteJob");
        key(o, "InstanceID", j.id);
        // What the job reported last, without advancing it: only a look at
        // the job itself (getInstance) does.
        const Reply &r = j.steps[j.seen == 0 ? 0 : std::min(j.seen, j.steps.size()) - 1];
        // A reply without a value gives a job instance that has no JobState.
        if (r.value)
            o.props.emplace_back("JobState", static_cast<std::uint16_t>(*r.value));
    }
}

// Tags come from the prefix and the position, such as ILFU-0, so the order of the list must not
// change while a client holds on to a path. These controllers have no ports.
void controllers(Builder &b, const std::vector<Adapter> &list, const std::string &prefix) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Object &o = package(b, prefix + "_Controller", prefix + "-" + std::to_string(i));
        prop(o, "Model", list[i].model);
        prop(o, "FirmwareVersion", list[i].firmware);
    }
    facade_service(b, prefix);
}

std::vector<Object> all_objects(World &w, const std::string &ns) {
    // The paths carry the namespace as the caller spelled it, not as the constants do. An unknown
    // namespace gives an empty list, not an error.
    Builder b{ns, {}};
    if (same_name(ns, kBrocade))
        brocade(w, b);
    else if (same_name(ns, kEmulex))
        emulex(w, b);
    else if (same_name(ns, kQlogic))
        qlogic(w, b);
    else if (same_name(ns, kBrcmfwup))
        controllers(b, w.vendors.brcmfwup, "BRCMFWUP");
    else if (same_name(ns, kIlfu))
        controllers(b, w.vendors.ilfu, "ILFU");
    // A member of a local object isn't moved on return by itself, so without the explicit move the
    // list would be copied.
    return std::move(b.out);
}

}  // namespace

// CIM names ignore case. The sizes are compared first because std::equal reads as many characters
// from b as a has, and the casts are needed because tolower is undefined for negative characters.
bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Matches the exact class, so asking for a base class doesn't bring its subclasses. Listing jobs
// this way doesn't advance them.
std::vector<Object> objects_of(World &w, const std::string &ns, const std::string &cls) {
    std::vector<Object> out;
    for (Object &o : all_objects(w, ns)) {
        if (same_name(o.path.cls, cls))
            out.push_back(std::move(o));
    }
    return out;
}

// Applies when the walk starts at a QLogic card; from the port's side the answer is false. The
// association class decides which flag counts, so the NIC link of an adapter can fail while its
// Fibre Channel link works.
bool association_fails(World &w, const std::string &ns, const std::string &assoc_cls,
                       const Path &source) {
    if (!same_name(ns, kQlogic) || !same_name(source.cls, "QLogic_Adapter_PhysicalPackage"))
        return false;
    bool nic = same_name(assoc_cls, "QLogic_NIC_PhysicalPackagePortController");
    bool fc = same_name(assoc_cls, "QLogic_FCHBA_PhysicalPackagePortController");
    const std::vector<Adapter> &list = w.vendors.qlogic;
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const auto &[name, value] : source.keys) {
            // The key name ignores case but the tag must match exactly. If two adapters share a
            // serial number, the first one decides.
            if (same_name(name, "Tag") && value == qlogic_tag(list[i], i))
                return (nic && list[i].nic_association_fails) ||
                       (fc && list[i].fc_association_fails);
        }
    }
    return false;
}

// Finds the adapter behind a device path, as a pointer to the model's own list and an index, the
// same pair a Flash needs. The result is good as long as that list isn't changed in size or order.
std::optional<Owner> owner_of(World &w, const std::string &ns, const std::string &cls,
                              const std::string &device_id) {
    Vendors &v = w.vendors;
    // Walks adapters and ports in the order the builders use, so the positions i and j give the
    // same made-up ids. With an id used twice, the first port wins.
    auto find = [&](std::vector<Adapter> &list, const std::string &prefix,
                    bool fc) -> std::optional<Owner> {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::vector<Port> &ports = fc ? list[i].fc_ports : list[i].ports;
            for (std::size_t j = 0; j < ports.size(); ++j) {
                if (port_id(ports[j], prefix, i, j) == device_id)
                    return Owner{&list, i};
            }
        }
        return std::nullopt;
    };
    if (same_name(ns, kBrocade) && same_name(cls, "BROCADE_PortController"))
        return find(v.brocade, "brocade-", false);
    if (same_name(ns, kEmulex) && same_name(cls, "ELXUCNA_EthernetPort"))
        return find(v.emulex_cna, "elxcna-", false);
    // These ports come from the adapters themselves, so the id is compared with instance_id or its
    // fallback, just as emulex built it.
    if (same_name(ns, kEmulex) && same_name(cls, "ELXHBA_FCPort")) {
        for (std::size_t i = 0; i < v.emulex_fc.size(); ++i) {
            if (fallback(v.emulex_fc[i].instance_id, "elxfc-" + std::to_string(i)) == device_id)
                return Owner{&v.emulex_fc, i};
        }
        return std::nullopt;
    }
    if (same_name(ns, kQlogic) && same_name(cls, "QLogic_NIC_PortController"))
        return find(v.qlogic, "qlogic-NIC-", false);
    // The same adapter list as for NIC, but the flag selects fc_ports, where the positions are
    // counted separately.
    if (same_name(ns, kQlogic) && same_name(cls, "QLogic_FCHBA_PortController"))
        return find(v.qlogic, "qlogic-FCHBA-", true);
    // Other classes have no owner here, the facade controllers among them.
    return std::nullopt;
}

}  // namespace xcu::testbed::vendorcim
