// The files one node's server is started from: its MOF tree of instances,
// its provider registrations, its certificate, and the host's settings file.
#pragma once

#include <filesystem>
#include <optional>

#include "cimom/config.h"
#include "node_cim.h"
#include "scenario/scenario.h"
#include "testca/test_ca.h"

namespace xcucim {

using xcu::testbed::testca::CertFiles;

// Writes the node's files below dir and returns the server's configuration.
// Sets XCUCIM_MOF_ROOTS and XCUCIM_DELAY_MS for the provider (call before any thread starts).
xcu::cimom::Config server_config(const xcu::testbed::Scenario &s, size_t index, const NodeCim &cim,
                                 const CertFiles &ca, const std::filesystem::path &dir);

// /etc/cim/zav/settings.conf as the scenario asks (nothing for nullopt).
void write_host_settings(const std::optional<HostSettings> &settings,
                         const std::filesystem::path &ca_cert);

}  // namespace xcucim
