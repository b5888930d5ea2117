// Users and basic authentication. Passwords are kept only as salted
// PBKDF2-HMAC-SHA256 hashes ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"),
// compared in constant time, and never logged. A successful check is remembered
// as a keyed digest of the credentials (key random per process), so that a
// client that sends the same credentials again is not charged the full hash.
// Key derivations run a few at a time, and a peer that keeps failing is
// answered without one for a while, so that a flood of wrong passwords
// neither takes every request thread nor tries passwords quickly.
// Safe to use from many threads.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <semaphore>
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

// The outcome of a login: the user, or none and how long to hold the answer,
// or busy when every key derivation is taken (the client may retry).
struct Login {
    std::optional<std::string> user;
    std::chrono::steady_clock::duration delay{};
    bool busy = false;
};

class UserStore {
   public:
    // derivations: key derivations that may run at once.
    explicit UserStore(const std::vector<UserEntry> &users, unsigned derivations = 2);

    // The user name when the Authorization header names a known user with the
    // right password; nullopt otherwise.
    std::optional<std::string> authenticate(std::string_view authorization_header);
    // The same for a request from peer, which after a few failures waits for
    // a while, longer each time, and meanwhile gets no key derivation; nor
    // does it wait for one that others take.
    Login authenticate(std::string_view authorization_header, const std::string &peer);

   private:
    using Digest = std::array<unsigned char, 32>;
    using Clock = std::chrono::steady_clock;
    struct Failures {
        unsigned count = 0;
        Clock::time_point last;
        Clock::time_point blocked_until;
    };
    Digest cache_key(std::string_view user, std::string_view password) const;
    // The user, when the credentials are right; busy set (and nullopt) when
    // busy is given and no key derivation is free.
    std::optional<std::string> check(std::string &user, std::string &password, bool *busy);

    std::vector<UserEntry> users_;
    std::array<unsigned char, 32> process_key_{};
    std::counting_semaphore<256> derivations_;
    std::mutex mutex_;
    std::set<Digest> verified_;
    std::map<std::string, Failures> failures_;  // by peer address
};

}  // namespace xcu::cimom
