// Users and basic authentication. Passwords are kept only as salted
// PBKDF2-HMAC-SHA256 hashes ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"),
// compared in constant time, and never logged. A successful check is remembered
// as a keyed digest of the credentials (key random per process), so that a
// client that sends the same credentials again is not charged the full hash.
// Safe to use from many threads.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cimom/config.h"

namespace xcu::cimom {

// A new hash line for a password; a fresh random salt each time.
std::string make_password_hash(std::string_view password, unsigned iterations = 100000);
// True when the password matches the hash line (false for a malformed line).
bool verify_password_hash(std::string_view password, std::string_view hash);

// User and password of an "Authorization: Basic ..." header value, or nullopt
// when it is not well-formed basic credentials.
std::optional<std::pair<std::string, std::string>> parse_basic_auth(std::string_view header);

class UserStore {
   public:
    explicit UserStore(const std::vector<UserEntry> &users);

    // The user name when the Authorization header names a known user with the
    // right password; nullopt otherwise.
    std::optional<std::string> authenticate(std::string_view authorization_header);

   private:
    using Digest = std::array<unsigned char, 32>;
    Digest cache_key(std::string_view user, std::string_view password) const;

    std::vector<UserEntry> users_;
    std::array<unsigned char, 32> process_key_{};
    std::mutex mutex_;
    std::set<Digest> verified_;
};

}  // namespace xcu::cimom
