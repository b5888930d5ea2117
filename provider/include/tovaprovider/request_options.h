// The options of one InstallFromURI request, each request on its own: nothing
// is kept from an earlier one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace xcu::provider {

inline constexpr uint16_t kInstallSynchronous = 32768;
inline constexpr uint16_t kInstallAsynchronous = 32769;

struct RequestOptions {
    bool sync = false;
    bool async = false;
    bool backup = false;    // UpdateArgs holds "--backup"
    bool noreboot = false;  // UpdateArgs holds "--no-reboot"
};

// install_options: the values of an InstallOptions uint16[] that could be
// read (none: absent or of another type); update_args: the UpdateArgs text
// (none: absent or not a string). A request that does not ask for a
// synchronous run runs asynchronously.
RequestOptions request_options_of(std::optional<std::span<const uint16_t>> install_options,
                                  std::optional<std::string_view> update_args);

}  // namespace xcu::provider
