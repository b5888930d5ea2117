// The adapters and installation services of the vendors' CIM providers as a
// scenario's host_cim.vendors describes them (README.md), and the course of
// every installation: answers taken in order, jobs that advance one step per
// look, firmware that changes when an installation completes. Plain C++, no
// CMPI: the provider turns it into instances and answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xcu::testbed::vendorcim {

// A property of the scenario: absent (null in the scenario) or a text.
using Text = std::optional<std::string>;

// One reply of a job or of a status query: a CIM error, or a return value
// with the value the driver reads (JobState, CheckStatus's "status"), which
// may be left out.
struct Reply {
    int error = 0;  // CMPIrc; 0 = none
    std::string message;
    std::uint32_t ret = 0;
    std::optional<std::uint32_t> value;
};

// How an installation service answers one call of InstallFromURI.
struct Answer {
    bool automatic = true;                  // decided from the payload and the target (README.md)
    Reply reply;                            // when not automatic
    std::optional<std::vector<Reply>> job;  // the job's course when one starts
    bool job_ref = true;                    // whether the Job out-argument is given
};

struct Service {
    std::vector<Text> system_names;
    std::vector<Answer> answers;
    std::size_t next = 0;
    std::vector<Reply> job;  // the course of a job when an answer names none

    // The answer of the next call: the scenario's in order, then automatic.
    Answer take();
};

struct Port {
    Text device_id, name, instance_id, identity;
    bool name_given = false;  // else a Brocade port's Name is its adapter's serial number
    bool connector = true;    // a physical connector realizes it
    bool card = true;         // its connector sits in the adapter's card
};

struct Adapter {
    Text model, serial, part_number, field_v2, instance_id;
    std::string firmware;
    std::vector<Port> ports;     // Brocade ports, Emulex CNA ports, QLogic network ports
    std::vector<Port> fc_ports;  // QLogic Fibre Channel ports
    bool nic_association_fails = false;
    bool fc_association_fails = false;
};

struct Vendors {
    std::vector<Adapter> brocade, emulex_fc, emulex_cna, qlogic, brcmfwup, ilfu;
    Service brocade_hba, emulex_fc_service, emulex_cna_service, qlogic_nic, qlogic_fc,
        brcmfwup_service, ilfu_service;
};

// The host_cim.vendors section of a scenario document (a missing section
// gives no adapters). Throws std::runtime_error naming the field on a value
// of the wrong type.
Vendors parse_vendors(const nlohmann::json &scenario);

// A firmware change that waits for its job to complete.
struct Flash {
    std::vector<Adapter> *adapters = nullptr;
    std::size_t index = 0;
    std::string version;
};

struct Job {
    std::string id;
    std::vector<Reply> steps;
    std::size_t seen = 0;
    std::vector<Flash> flashes;
    bool done = false;

    // The reply of the next look at the job; the last step repeats. A reply
    // whose value is `completed` applies the job's flashes once.
    Reply look(std::uint32_t completed);
};

// ---- Packages ----------------------------------------------------------------------

// The only folder whose files an installation reads: the package work
// directory the drivers unpack into.
inline constexpr char kPackageDir[] = "/var/tmp/ZAV/Qelma/Package/";

// The local path of a payload URI ("file://" taken off) when it lies inside
// the package work directory; nothing for other places and for ".." steps.
std::optional<std::string> package_path(const std::string &uri);

// The firmware version a payload file carries: its first line without
// surrounding blanks (at most 64 characters); nothing when it can't be read.
std::optional<std::string> payload_version(const std::string &path);

// A payload of a payload configuration (image/payload.xml) and the device
// names (DFN) it applies to.
struct PayloadEntry {
    std::string file;
    std::vector<std::string> dfns;
};

// The payloads of a payload configuration text, read line by line as the
// drivers read it: "<payload ...>file" starts one, each
// "<applicability ...>DFN</applicability>" adds a device name.
std::vector<PayloadEntry> parse_payload_config(const std::string &text);

// Compares dotted versions part by part, numbers as numbers: <0, 0, >0.
int compare_versions(const std::string &a, const std::string &b);

// What a facade provider (Broadcom, LSI) would flash from an unpacked package
// folder: for each controller whose model a payload applies to, the payload's
// version. Nothing when the folder has no payload configuration.
std::optional<std::vector<Flash>> facade_flashes(std::vector<Adapter> &controllers,
                                                 const std::string &folder);

std::string trim(std::string text);

}  // namespace xcu::testbed::vendorcim
