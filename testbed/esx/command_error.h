// The one way a command of the simulator fails: a message for the user and
// exit status 1, as esxcli and the esxcfg tools report their errors.
#pragma once

#include <stdexcept>
#include <string>

namespace xcu::testbed::esx {

class CommandError : public std::runtime_error {
   public:
    explicit CommandError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace xcu::testbed::esx
