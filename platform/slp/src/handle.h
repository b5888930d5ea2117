// A user agent handle and the searches made on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <slp.h>

namespace xcu::slp {

struct Handle {
    static constexpr uint32_t kMagic = 0x534c5048;  // "SLPH"
    uint32_t magic = kMagic;
    std::string lang;
    std::optional<std::string> interfaces;  // the associated list, copied
    std::atomic<bool> in_use{false};
};

// The handle behind an opaque pointer, or null when it is not one of ours.
Handle *handle_from(SLPHandle h);

SLPError find_services(Handle &h, const char *type, const char *scopes, const char *filter,
                       SLPSrvURLCallback *cb, void *cookie);
SLPError find_attributes(Handle &h, const char *url, const char *scopes, const char *tags,
                         SLPAttrCallback *cb, void *cookie);

}  // namespace xcu::slp
