// esxcfg-nics -l, esxcfg-vmknic -l and esxcfg-vswitch -l.
#pragma once

#include <string>

#include "model.h"

namespace xcu::testbed::esx {

std::string list_nics(const State &state);
std::string list_vmknics(const State &state);
std::string list_vswitches(const State &state);

}  // namespace xcu::testbed::esx
