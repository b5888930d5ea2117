// The server's one configuration file.
//
// Format: one setting per line, "key = value"; blank lines and lines starting
// with '#' are ignored; keys marked (list) may be given more than once.
//
//   http = 127.0.0.1:5988          (list) plain HTTP listener; port 0 = any free port
//   https = 127.0.0.1:5989         (list) HTTPS listener; needs certificate and private_key
//   certificate = /path/cert.pem   server certificate chain (PEM)
//   private_key = /path/key.pem    its private key (PEM)
//   user = name <password hash>    (list) a user for basic authentication; the hash
//                                  is what `xcucimom --hash-password` prints
//   repository = /path/mofs        (list) folder tree of MOF files, one folder per namespace
//   registrations = /path/regs     (list) a provider registration file, or a folder of *.reg files
//   provider_dir = /path/lib       (list) folders searched for lib<location>.so
//   preload = /path/libx.so        (list) opened at start with global symbols, for
//                                  libraries that take functions "from the process"
//   log_file = /path/cimom.log     log file (appended); required
//   ready_file = /path/ready       written once every listener is bound, one
//                                  "<scheme> <address> <port>" line each
//   max_request_bytes = 4194304    larger requests are refused with HTTP 413
//   request_timeout_seconds = 30   time for a request's body and for each write of an
//                                  answer; also how long an idle connection is kept
//   header_timeout_seconds = 5     time for a request line and headers (or TLS handshake)
//                                  to arrive; fractions allowed
//   provider_timeout_seconds = 60  a request whose provider has not answered by then
//                                  gets CIM_ERR_FAILED; fractions allowed; 0: no limit
//   max_connections = 1000         open connections per listener; beyond, the one that
//   max_connections_per_peer = 100 has waited longest for a request is closed
//   threads = 8                    request threads
//   provider_idle_seconds = 0      unload providers idle this long (0: only at the end)
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace xcu::cimom {

struct ListenAddress {
    std::string host;
    int port = 0;
};

struct UserEntry {
    std::string name;
    std::string password_hash;
};

struct Config {
    std::vector<ListenAddress> http;
    std::vector<ListenAddress> https;
    std::filesystem::path certificate;
    std::filesystem::path private_key;
    std::vector<UserEntry> users;
    std::vector<std::filesystem::path> repositories;
    std::vector<std::filesystem::path> registrations;
    std::vector<std::filesystem::path> provider_dirs;
    std::vector<std::filesystem::path> preloads;
    std::filesystem::path log_file;
    std::filesystem::path ready_file;
    size_t max_request_bytes = 4u * 1024u * 1024u;
    int request_timeout_seconds = 30;
    double header_timeout_seconds = 5;
    double provider_timeout_seconds = 60;
    int max_connections = 1000;
    int max_connections_per_peer = 100;
    int threads = 8;
    int provider_idle_seconds = 0;
};

// Parses the text of a configuration. On failure returns nullopt and sets
// error to a message naming the line.
std::optional<Config> parse_config(const std::string &text, std::string &error);
std::optional<Config> load_config(const std::filesystem::path &file, std::string &error);

}  // namespace xcu::cimom
