/*
 * Tests text against a few strict shapes, a fixed prefix plus decimal digits or a dotted IPv4
 * address, without changing or storing it.
 */
#include "name_check.h"

namespace xcu::netservice {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The prefix test must come before the last substr, which throws when s is shorter than the
// prefix. With max 5, vusb0 passes; vusb10 is too long and vusb has no digits.
bool prefix_and_number(std::string_view s, std::string_view prefix, std::size_t max) {
    return s.size() <= max && s.substr(0, prefix.size()) == prefix &&
           all_digits(s.substr(prefix.size()));
}

}  // namespace

bool is_nic_name(std::string_view s, std::size_t max) { return prefix_and_number(s, "vusb", max); }

bool is_interface_name(std::string_view s) {
    return prefix_and_number(s, "vmk", kInterfaceNameMax);
}

bool is_port_group_name(std::string_view s) {
    return prefix_and_number(s, "XCU_Network", kPortGroupMax);
}

bool is_dotted_quad(std::string_view s) {
    for (int octet = 0; octet < 4; ++octet) {
        // The last octet takes all that remains, so 1.2.3.4.5 fails on the dot in 4.5.
        std::size_t end = octet < 3 ? s.find('.') : s.size();
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view digits = s.substr(0, end);
        if (!all_digits(digits) || digits.size() > 3) {
            return false;
        }
        int value = 0;
        for (char c : digits) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        s.remove_prefix(octet < 3 ? end + 1 : end);
    }
    return true;
}

}  // namespace xcu::netservice
