/*
 * Reads settings from lines of the form key = value. load_config fetches the file and hands its
 * text to parse_config, which splits and checks line by line and then, with the whole text read,
 * checks the rules that span several settings. Parsing stops at the first problem: the result is
 * empty and error holds a message with the line number, to which load_config adds the file name.
 */
#include "cimom/config.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace xcu::cimom {

namespace {

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The whole string must be a number: from_chars stops at the first character it can't use, so 80x
// fails the test on p. out may already be changed when the result is false.
bool parse_int(const std::string &s, long long min, long long max, long long &out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= min && out <= max;
}

// The range test also turns away inf and nan, which from_chars accepts.
bool parse_seconds(const std::string &s, double max, double &out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= max;
}

// Splits at the last colon, since an IPv6 address holds colons itself: [::1]:5988 gives host ::1
// and port 5988, with the brackets removed. An empty host is refused, and so is an empty port, as
// parse_int needs at least one digit.
bool parse_listen(const std::string &v, ListenAddress &out) {
    size_t colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    out.host = v.substr(0, colon);
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
    }
    long long port = 0;
    if (!parse_int(v.substr(colon + 1), 0, 65535, port))
        return false;
    out.port = static_cast<int>(port);
    return true;
}

}  // namespace

std::optional<Config> parse_config(const std::string &text, std::string &error) {
    Config c;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    // Checks made after the loop use this too, so their messages carry the number of the last
    // line.
    auto fail = [&](const std::string &what) {
        error = "line " + std::to_string(line) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++line;
        std::string l = trim(raw);
        if (l.empty() || l[0] == '#')
            continue;
        // The first equals sign splits the line, so a value may hold more of them. A # marks a
        // comment just at the start of a line; further on it belongs to the key or value.
        size_t eq = l.find('=');
        if (eq == std::string::npos)
            return fail("expected key = value");
        std::string key = trim(l.substr(0, eq));
        std::string value = trim(l.substr(eq + 1));
        if (value.empty())
            return fail("no value for " + key);
        long long n = 0;
        // Settings kept in lists add up when repeated; for the others the last line wins.
        if (key == "http" || key == "https") {
            ListenAddress a;
            if (!parse_listen(value, a))
                return fail("bad listen address " + value);
            (key == "http" ? c.http : c.https).push_back(a);
        } else if (key == "certificate") {
            c.certificate = value;
        } else if (key == "private_key") {
            c.private_key = value;
        } else if (key == "user") {
            size_t sp = value.find_first_of(" \t");
            if (sp == std::string::npos)
                return fail("user needs a name and a password hash");
            UserEntry u{value.substr(0, sp), trim(value.substr(sp))};
            // In HTTP Basic credentials the first colon ends the user name, so a name holding one
            // could not be matched there.
            if (u.name.find(':') != std::string::npos)
                return fail("a user name can't hold ':'");
            c.users.push_back(std::move(u));
        } else if (key == "repository") {
            c.repositories.emplace_back(value);
        } else if (key == "registrations") {
            c.registrations.emplace_back(value);
        } else if (key == "provider_dir") {
            c.provider_dirs.emplace_back(value);
        } else if (key == "preload") {
            c.preloads.emplace_back(value);
        } else if (key == "log_file") {
            c.log_file = value;
        } else if (key == "ready_file") {
            c.ready_file = value;
        } else if (key == "max_request_bytes") {
            // 1LL makes the shift 64 bits wide; the limit of 4 GiB doesn't fit a 32-bit int.
            if (!parse_int(value, 1024, 1LL << 32, n))
                return fail("bad max_request_bytes");
            c.max_request_bytes = static_cast<size_t>(n);
        } else if (key == "request_timeout_seconds") {
            if (!parse_int(value, 1, 3600, n))
                return fail("bad request_timeout_seconds");
            c.request_timeout_seconds = static_cast<int>(n);
        } else if (key == "header_timeout_seconds") {
            // parse_seconds lets 0 through, so it is refused separately here;
            // provider_timeout_seconds below accepts it.
            if (!parse_seconds(value, 3600, c.header_timeout_seconds) ||
                c.header_timeout_seconds == 0)
                return fail("bad header_timeout_seconds");
        } else if (key == "provider_timeout_seconds") {
            if (!parse_seconds(value, 86400, c.provider_timeout_seconds))
                return fail("bad provider_timeout_seconds");
        } else if (key == "max_connections") {
            if (!parse_int(value, 1, 1000000, n))
                return fail("bad max_connections");
            c.max_connections = static_cast<int>(n);
        } else if (key == "max_connections_per_peer") {
            if (!parse_int(value, 1, 1000000, n))
                return fail("bad max_connections_per_peer");
            c.max_connections_per_peer = static_cast<int>(n);
        } else if (key == "threads") {
            if (!parse_int(value, 1, 256, n))
                return fail("bad threads");
            c.threads = static_cast<int>(n);
        } else if (key == "provider_idle_seconds") {
            if (!parse_int(value, 0, 86400 * 365, n))
                return fail("bad provider_idle_seconds");
            c.provider_idle_seconds = static_cast<int>(n);
        } else {
            return fail("unknown setting " + key);
        }
    }
    // These checks wait until the end because the settings may come in any order.
    if (c.log_file.empty())
        return fail("log_file is required");
    if (c.http.empty() && c.https.empty())
        return fail("no http or https listener");
    if (!c.https.empty() && (c.certificate.empty() || c.private_key.empty())) {
        return fail("https needs certificate and private_key");
    }
    return c;
}

std::optional<Config> load_config(const std::filesystem::path &file, std::string &error) {
    std::ifstream in(file);
    if (!in) {
        error = "can't read " + file.string();
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto c = parse_config(text, error);
    if (!c)
        error = file.string() + ": " + error;
    return c;
}

}  // namespace xcu::cimom
