/*
 * Turns a request's install option codes and update argument text into flags: without a
 * synchronous code, as with an absent or empty list, the result is asynchronous, and a list
 * holding both codes sets both flags.
 */
#include "tovaprovider/request_options.h"

namespace xcu::provider {

RequestOptions request_options_of(std::optional<std::span<const uint16_t>> install_options,
                                  std::optional<std::string_view> update_args) {
    RequestOptions options;
    if (install_options) {
        for (const uint16_t value : *install_options) {
            options.sync = options.sync || value == kInstallSynchronous;
            options.async = options.async || value == kInstallAsynchronous;
        }
    }
    if (!options.sync) {
        options.async = true;
    }
    if (update_args) {
        // Found by substring, at any position in the text.
        options.backup = update_args->find("--backup") != std::string_view::npos;
        options.noreboot = update_args->find("--no-reboot") != std::string_view::npos;
    }
    return options;
}

}  // namespace xcu::provider
