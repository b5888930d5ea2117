/*
 * Creates and checks salted PBKDF2 password hashes and authenticates HTTP Basic headers against
 * the configured users. Both authenticate overloads split the header and go through check, which
 * looks for the credentials among those already verified and otherwise runs a derivation, limited
 * in number by a semaphore. The overload with a peer also counts failures per peer and answers
 * with growing waits. The mutex guards the verified set and the failure map but isn't held during
 * a derivation, which is slow on purpose.
 */
#include "cimom/users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace xcu::cimom {

namespace {

// First field of a stored hash; verification accepts no other scheme.
constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds the work that a single stored hash can ask for, and keeps the count within the int that
// OpenSSL takes.
constexpr unsigned kMaxIterations = 10000000;
// Only so many remembered credentials; beyond, the cache starts afresh.
constexpr size_t kMaxCached = 4096;
// Failures a peer has before it waits; the first wait, doubled with each
// further failure up to the longest; quiet time after which a peer starts afresh.
constexpr unsigned kFreeFailures = 3;
constexpr std::chrono::milliseconds kFirstWait(100);
constexpr std::chrono::milliseconds kLongestWait(5000);
constexpr std::chrono::minutes kForget(1);
constexpr size_t kMaxPeers = 4096;

std::string to_hex(const unsigned char *p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// An empty string gives an empty vector and not a failure, so callers that need bytes must check
// for that themselves.
std::optional<std::vector<unsigned char>> from_hex(std::string_view s) {
    if (s.size() % 2)
        return std::nullopt;
    std::vector<unsigned char> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        // from_chars stops at the first character that isn't a hex digit and still reports
        // success, so "4g" is caught only by comparing the end pointer.
        if (ec != std::errc() || p != s.data() + i + 2)
            return std::nullopt;
        out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

bool pbkdf2(std::string_view password, const std::vector<unsigned char> &salt, unsigned iterations,
            unsigned char *out, size_t out_len) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), static_cast<int>(out_len), out) == 1;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict decoding: empty input, a length that isn't a multiple of four, blanks inside and
// misplaced padding all fail. Four characters make 24 bits, of which each padding sign drops one
// byte. "QQ==" has the values 16, 16, 0, 0, which make 0x410000, and with two padding signs only
// the first byte, "A", is kept.
std::optional<std::string> base64_decode(std::string_view s) {
    if (s.empty() || s.size() % 4)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i + k];
            // Padding may stand only in the last two places of the last group. Once one was seen,
            // nothing but padding may follow, so "QQ=Q" fails.
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                if (pad)
                    return std::nullopt;
                v[k] = base64_value(c);
                if (v[k] < 0)
                    return std::nullopt;
            }
        }
        unsigned triple = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                          unsigned(v[3]);
        out += static_cast<char>((triple >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((triple >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(triple & 0xFF);
    }
    return out;
}

}  // namespace

// Gives scheme, iterations, salt and hash joined by "$", the form verify_password_hash reads. The
// salt is random, so the same password gives another string each time. iterations must lie between
// 1 and kMaxIterations for the result to be accepted later. Throws if OpenSSL fails.
std::string make_password_hash(std::string_view password, unsigned iterations) {
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes");
    unsigned char hash[kHashBytes];
    if (!pbkdf2(password, salt, iterations, hash, sizeof hash))
        throw std::runtime_error("PBKDF2 failed");
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
           to_hex(salt.data(), salt.size()) + "$" + to_hex(hash, sizeof hash);
}

// A malformed entry returns false just as a wrong password does, so the caller can't tell the two
// apart.
bool verify_password_hash(std::string_view password, std::string_view hash) {
    // scheme $ iterations $ salt $ hash
    size_t a = hash.find('$');
    // A missing separator carries npos through to c, so one test covers all three. A surplus "$"
    // ends up in the last field, where the hex decoding rejects it.
    size_t b = a == std::string_view::npos ? a : hash.find('$', a + 1);
    size_t c = b == std::string_view::npos ? b : hash.find('$', b + 1);
    if (c == std::string_view::npos || hash.substr(0, a) != kScheme)
        return false;
    unsigned iterations = 0;
    std::string_view it = hash.substr(a + 1, b - a - 1);
    auto [p, ec] = std::from_chars(it.data(), it.data() + it.size(), iterations);
    // The whole field must be a number: "1000x" fails because the end pointer stops before the x.
    if (ec != std::errc() || p != it.data() + it.size() || iterations == 0 ||
        iterations > kMaxIterations) {
        return false;
    }
    auto salt = from_hex(hash.substr(b + 1, c - b - 1));
    auto want = from_hex(hash.substr(c + 1));
    if (!salt || salt->empty() || !want || want->size() != kHashBytes)
        return false;
    unsigned char got[kHashBytes];
    if (!pbkdf2(password, *salt, iterations, got, sizeof got))
        return false;
    // Compares in constant time, so the duration doesn't show how many leading bytes matched.
    return CRYPTO_memcmp(got, want->data(), kHashBytes) == 0;
}

std::optional<std::pair<std::string, std::string>> parse_basic_auth(std::string_view header) {
    constexpr std::string_view kBasic = "Basic ";
    if (header.size() <= kBasic.size())
        return std::nullopt;
    // The scheme name is matched without regard to case, by ASCII rules whatever the locale.
    for (size_t i = 0; i < kBasic.size(); ++i) {
        char c = header[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char k = kBasic[i] >= 'A' && kBasic[i] <= 'Z' ? static_cast<char>(kBasic[i] - 'A' + 'a')
                                                      : kBasic[i];
        if (c != k)
            return std::nullopt;
    }
    std::string_view b64 = header.substr(kBasic.size());
    while (!b64.empty() && b64.front() == ' ') b64.remove_prefix(1);
    while (!b64.empty() && b64.back() == ' ') b64.remove_suffix(1);
    auto decoded = base64_decode(b64);
    if (!decoded)
        return std::nullopt;
    // Splits at the first colon, so a password may contain more of them: "bob:a:b" is user "bob"
    // with password "a:b".
    size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

UserStore::UserStore(const std::vector<UserEntry> &users, unsigned derivations)
    : users_(users), derivations_(std::clamp(derivations, 1u, 256u)) {
    if (RAND_bytes(process_key_.data(), static_cast<int>(process_key_.size())) != 1) {
        throw std::runtime_error("no random bytes");
    }
}

// Keeps the plain password out of the cache: what is stored is an HMAC under a random key made
// anew for each UserStore.
UserStore::Digest UserStore::cache_key(std::string_view user, std::string_view password) const {
    std::string msg(user);
    // Without the separator, "ab" with "c" and "a" with "bc" would give the same digest.
    msg += '\0';
    msg += password;
    Digest d{};
    unsigned len = 0;
    HMAC(EVP_sha256(), process_key_.data(), static_cast<int>(process_key_.size()),
         reinterpret_cast<const unsigned char *>(msg.data()), msg.size(), d.data(), &len);
    OPENSSL_cleanse(msg.data(), msg.size());
    return d;
}

// Passes no busy flag, so it waits for a free derivation, and it neither checks nor counts
// failures by peer.
std::optional<std::string> UserStore::authenticate(std::string_view authorization_header) {
    auto creds = parse_basic_auth(authorization_header);
    if (!creds)
        return std::nullopt;
    return check(creds->first, creds->second, nullptr);
}

Login UserStore::authenticate(std::string_view authorization_header, const std::string &peer) {
    auto creds = parse_basic_auth(authorization_header);
    if (!creds)
        return {};
    auto &[user, password] = *creds;
    Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = failures_.find(peer);
        // While its wait lasts, a peer is refused before any derivation is spent on it, and told
        // the time left. Credentials verified earlier still pass.
        if (it != failures_.end() && now < it->second.blocked_until &&
            !verified_.count(cache_key(user, password))) {
            OPENSSL_cleanse(password.data(), password.size());
            return {std::nullopt, it->second.blocked_until - now};
        }
    }
    Login login;
    // Called without the mutex: check locks it itself, and a derivation would hold up all other
    // logins.
    login.user = check(user, password, &login.busy);
    std::lock_guard<std::mutex> lock(mutex_);
    // Success leaves the peer's failures alone: a client with good
    // credentials may share its address with one that guesses.
    if (login.user)
        return login;
    if (login.busy) {
        // A peer that failed lately does not wait for a derivation: it is refused.
        auto it = failures_.find(peer);
        if (it != failures_.end() && now - it->second.last <= kForget) {
            // The attempt is turned from busy into a refusal with the first wait, but isn't
            // counted as a failure, since the password was never checked.
            login.busy = false;
            login.delay = kFirstWait;
        }
        return login;
    }
    if (failures_.size() >= kMaxPeers) {
        // Makes room by dropping peers that were quiet for longer than kForget, and empties the
        // map only if that wasn't enough.
        std::erase_if(failures_, [&](const auto &f) { return now - f.second.last > kForget; });
        if (failures_.size() >= kMaxPeers)
            failures_.clear();
    }
    Failures &f = failures_[peer];
    if (now - f.last > kForget)
        f.count = 0;
    f.last = now;
    if (++f.count > kFreeFailures) {
        // Failures 1 to 3 cost no wait; the 4th gives 100 ms, the 5th 200 ms, the 9th 3200 ms, and
        // from the 10th on the limit of 5000 ms applies. The cap of 16 keeps the shift within
        // range however high the count climbs.
        unsigned doublings = std::min(f.count - kFreeFailures - 1, 16u);
        login.delay = std::min<Clock::duration>(kFirstWait * (1u << doublings), kLongestWait);
        f.blocked_until = now + login.delay;
    }
    return login;
}

// Wipes password on every way out, which is why it is taken by non-const reference; the caller
// can't use it afterwards. With busy null it waits for a free derivation, otherwise it sets the
// flag and returns at once.
std::optional<std::string> UserStore::check(std::string &user, std::string &password, bool *busy) {
    Digest key = cache_key(user, password);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (verified_.count(key)) {
            OPENSSL_cleanse(password.data(), password.size());
            return user;
        }
    }
    const UserEntry *entry = nullptr;
    // Runs through the whole list, so with duplicate names the last entry counts.
    for (const auto &u : users_) {
        if (u.name == user)
            entry = &u;
    }
    // An unknown user costs the same hash as a known one, so that timing does
    // not tell which user names exist.
    bool ok = false;
    if (!busy) {
        derivations_.acquire();
    } else if (!derivations_.try_acquire()) {
        OPENSSL_cleanse(password.data(), password.size());
        *busy = true;
        return std::nullopt;
    }
    if (entry) {
        ok = verify_password_hash(password, entry->password_hash);
    } else if (!users_.empty()) {
        // The result is dropped: ok stays false for an unknown user even if the password fits this
        // entry.
        verify_password_hash(password, users_.front().password_hash);
    }
    derivations_.release();
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (verified_.size() >= kMaxCached)
        verified_.clear();
    // Only successes are remembered, so a wrong password costs a derivation each time. Two threads
    // may verify the same credentials at once; the second insert then changes nothing.
    verified_.insert(key);
    return user;
}

}  // namespace xcu::cimom
