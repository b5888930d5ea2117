/*
 * Models a firmware update as timetables instead of running anything. parse_update checks the
 * scenario's section and fills in defaults; transfer_job and install_job then lay out a job's
 * phases in advance, each with the time it ends, counted in seconds from the job's start. The
 * state at a given moment is a lookup: elapsed_since scales the real time passed and phase_at
 * picks the phase. Jobs go to JSON and back, so they can be kept outside the process.
 */
#include "xcucim/update_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <time.h>

namespace xcu::testbed::xcucim {

namespace {

using nlohmann::json;

constexpr std::string_view kSuccess = "Process Completed";
constexpr std::string_view kFpgaSuccess = "Completed, need restart system to active FPGA.";
// The "XCU rebooting" text shows this long before the listeners go away.
constexpr double kRebootNotice = 10;

[[noreturn]] void bad(const std::string &field, const std::string &why) {
    throw std::runtime_error("xcucim: " + field + ": " + why);
}

// The type of dflt decides the type of the result, so callers choose it through the default they
// pass. The sign is tested on the double, before a conversion to an unsigned type could hide it.
template <typename T>
T number(const json &section, const char *name, T dflt, const std::string &field) {
    if (!section.contains(name))
        return dflt;
    const json &v = section[name];
    if (!v.is_number() || v.get<double>() < 0)
        bad(field + "." + name, "not a number >= 0");
    return v.get<T>();
}

bool flag(const json &section, const char *name, bool dflt, const std::string &field) {
    if (!section.contains(name))
        return dflt;
    if (!section[name].is_boolean())
        bad(field + "." + name, "not true or false");
    return section[name].get<bool>();
}

// Absent gives nullopt and not "", so that a caller can tell a missing text from one set to be
// empty.
std::optional<std::string> text(const json &section, const char *name, const std::string &field) {
    if (!section.contains(name))
        return std::nullopt;
    if (!section[name].is_string())
        bad(field + "." + name, "not a string");
    return section[name].get<std::string>();
}

const json &object(const json &section, const char *name, const std::string &field) {
    // Static because a reference is returned: it has to outlive the call when the section is
    // absent.
    static const json empty = json::object();
    if (!section.contains(name))
        return empty;
    if (!section[name].is_object())
        bad(field + "." + name, "not an object");
    return section[name];
}

std::vector<Step> default_steps() {
    return {{"Initialization", 20}, {"Transfering file to XCU", 30}, {"updating firmware", 40}};
}

// The detail code of a job text: "0x" and hexadecimal digits.
bool valid_detail(const std::string &d) {
    return d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X') &&
           std::all_of(d.begin() + 2, d.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Detail codes that mean the XCU kept failure data: the update failed.
bool ffdc_detail(const std::string &d) {
    if (d.empty())
        return false;
    // Skips the "0x", so d must be empty or have passed valid_detail. The bounds are inclusive:
    // "0x1f" is 31 and counts as a failure, "0x50" is 80 and does not. A value too large for
    // strtoul becomes the maximum and falls outside.
    const unsigned long v = std::strtoul(d.c_str() + 2, nullptr, 16);
    return v >= 0x10 && v <= 0x42;
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    // The length test has to come first, as std::equal reads as many characters of s as prefix
    // has.
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

UpdateConfig parse_update(const json &section, const std::string &field) {
    UpdateConfig c;
    c.install_steps = default_steps();
    if (section.is_null())
        return c;
    if (!section.is_object())
        bad(field, "not an object");
    for (const auto &[uri, path] : object(section, "sources", field).items()) {
        if (!path.is_string() || path.get<std::string>().empty())
            bad(field + ".sources." + uri, "not a file path");
        c.sources[uri] = path.get<std::string>();
    }
    // Two forms are accepted: an object gives a return code per source, and sources not listed in
    // it keep the default; a plain number replaces that default for all sources.
    if (section.contains("tftp_return") && section["tftp_return"].is_object()) {
        for (const auto &[uri, v] : section["tftp_return"].items())
            c.tftp_returns[uri] =
                number(section["tftp_return"], uri.c_str(), 0u, field + ".tftp_return");
    } else {
        c.tftp_return = number(section, "tftp_return", c.tftp_return, field);
    }
    c.destination = flag(section, "destination", c.destination, field);
    c.reboot_seconds = number(section, "reboot_seconds", c.reboot_seconds, field);

    const std::string url_field = field + ".url";
    const json &url = object(section, "url", field);
    c.url_return = number(url, "return", c.url_return, url_field);
    c.url_seconds = number(url, "seconds", c.url_seconds, url_field);
    c.url_job_state = number(url, "job_state", c.url_job_state, url_field);
    c.url_never_ends = flag(url, "never_ends", c.url_never_ends, url_field);

    const std::string install_field = field + ".install";
    const json &install = object(section, "install", field);
    c.install_return = number(install, "return", c.install_return, install_field);
    if (install.contains("steps")) {
        const json &steps = install["steps"];
        if (!steps.is_array() || steps.empty())
            bad(install_field + ".steps", "not a non-empty array");
        // Given steps replace the default ones entirely; a step without "seconds" takes 20.
        c.install_steps.clear();
        for (const auto &s : steps) {
            if (!s.is_object() || !s.contains("text") || !s["text"].is_string())
                bad(install_field + ".steps", "each step needs a \"text\"");
            c.install_steps.push_back({s["text"].get<std::string>(),
                                       number(s, "seconds", 20.0, install_field + ".steps")});
        }
    }
    // Left unset when absent, since the default end text depends on the package kind, which only
    // install_job knows.
    c.end_text = text(install, "end_text", install_field);
    c.detail = text(install, "detail", install_field).value_or("");
    if (!c.detail.empty() && !valid_detail(c.detail))
        bad(install_field + ".detail", "not \"0x\" followed by hexadecimal digits");
    c.install_never_ends = flag(install, "never_ends", c.install_never_ends, install_field);
    c.kind = text(install, "kind", install_field);
    c.version = text(install, "version", install_field);
    return c;
}

// A phase ends just before its until: with steps of 20, 30 and 40 seconds, an elapsed time of 20
// is already in the second phase. The phases must be in rising order and not empty, and the result
// refers into job, which has to outlive it.
const Phase &phase_at(const Job &job, double elapsed) {
    for (const Phase &p : job.phases) {
        if (elapsed < p.until)
            return p;
    }
    return job.phases.back();
}

Job transfer_job(const UpdateConfig &c, bool source_ok) {
    Job job;
    job.name = "File transfer";
    if (c.url_never_ends) {
        job.phases.push_back({"Transferring", kJobRunning, kForever});
        return job;
    }
    job.phases.push_back({"Transferring", kJobRunning, c.url_seconds});
    // A missing source fails the transfer whatever end state the scenario asks for; a transfer
    // that never ends has returned before this.
    const int end = source_ok ? c.url_job_state : kJobException;
    job.phases.push_back({end == kJobCompleted ? "Completed" : "Failed", end, kForever});
    return job;
}

// The kind and version come from the first source that has them: "key=value" lines in the content,
// then the file name. The scenario's own values override both.
Package read_package(std::string_view content, std::string_view file_name, const UpdateConfig &c) {
    Package p;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string_view::npos)
            end = content.size();
        const std::string_view line = content.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        // The first non-empty value of a key wins; later lines with the same key are passed over.
        if (key == "kind" && p.kind.empty())
            p.kind = trim(line.substr(eq + 1));
        else if (key == "version" && p.version.empty())
            p.version = trim(line.substr(eq + 1));
    }
    if (p.kind.empty()) {
        static const std::pair<std::string_view, std::string_view> kPrefixes[] = {
            {"xcu", "XCU"}, {"uefi", "UEFI"}, {"diag", "Diagnostics"}, {"fpga", "FPGA"}};
        for (const auto &[prefix, kind] : kPrefixes) {
            if (starts_with_nocase(file_name, prefix)) {
                p.kind = kind;
                break;
            }
        }
    }
    // The file name without its last extension serves as version: "uefi_1.20.bin" gives
    // "uefi_1.20". With no dot, rfind returns npos and the whole name is kept.
    if (p.version.empty())
        p.version = std::string(file_name.substr(0, file_name.rfind('.')));
    p.kind = c.kind.value_or(p.kind);
    p.version = c.version.value_or(p.version);
    return p;
}

// Lays the steps end to end, t being the end of the latest phase. The default steps end at 20, 50
// and 90; with a reboot of 60 seconds, the listeners go at 100 and the final status shows from
// 160. The id and start_ns are not set here.
Job install_job(const UpdateConfig &c, const Package &p, const std::string &flash_id, bool reboot) {
    Job job;
    job.name = "Firmware update";
    double t = 0;
    for (size_t i = 0; i < c.install_steps.size(); ++i) {
        const bool last = i + 1 == c.install_steps.size();
        t += c.install_steps[i].seconds;
        job.phases.push_back(
            {c.install_steps[i].text, kJobRunning, last && c.install_never_ends ? kForever : t});
    }
    // Without an end there is no flash, no reboot and no final status; the last step lasts for
    // ever.
    if (c.install_never_ends)
        return job;
    const std::string end =
        c.end_text.value_or(std::string(p.kind == "FPGA" ? kFpgaSuccess : kSuccess));
    // Success needs one of the two known end texts exactly, so any other end_text makes the job
    // fail. A detail code in the failure range does so even with a success text.
    const bool success = (end == kSuccess || end == kFpgaSuccess) && !ffdc_detail(c.detail);
    if (success) {
        job.flash_id = flash_id;
        job.flash_version = p.version;
        // Taken before the reboot moves t on, so the flash counts from the end of the last step.
        job.flash_at = t;
        if (reboot) {
            job.down_from = t + kRebootNotice;
            job.down_seconds = c.reboot_seconds;
            t = job.down_from + job.down_seconds;
            job.phases.push_back({"XCU rebooting", kJobRunning, t});
        }
    }
    // For example "0x50|Process Completed", which is still a success because 0x50 is outside the
    // failure range.
    const std::string status = c.detail.empty() ? end : c.detail + "|" + end;
    job.phases.push_back({status, success ? kJobCompleted : kJobException, kForever});
    return job;
}

std::optional<std::string> store_name(std::string_view uri) {
    // The query and fragment go first, since they may hold a slash: "dir/fw.bin?a=b/c" has to give
    // "fw.bin" and not "c".
    uri = uri.substr(0, uri.find_first_of("?#"));
    const size_t slash = uri.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
    // Refusing a leading dot keeps out "." and ".." as well as hidden names such as the partial
    // ones place_file writes.
    if (name.empty() || name.size() > 128 || name.front() == '.')
        return std::nullopt;
    for (unsigned char ch : name) {
        if (!std::isalnum(ch) && ch != '.' && ch != '_' && ch != '-' && ch != '+')
            return std::nullopt;
    }
    return std::string(name);
}

namespace {

// The entry of a map keyed by source URI or file name for uri.
template <typename T>
const T *by_source(const std::map<std::string, T> &m, std::string_view uri) {
    // The full URI is tried first, so its entry wins over one for the bare file name.
    auto it = m.find(std::string(uri));
    if (it == m.end()) {
        const size_t slash = uri.find_last_of('/');
        if (slash != std::string_view::npos)
            it = m.find(std::string(uri.substr(slash + 1)));
    }
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> source_file(const UpdateConfig &c, std::string_view uri,
                                       const std::string &base) {
    const std::string *path = by_source(c.sources, uri);
    if (!path)
        return std::nullopt;
    // front() needs a non-empty path, which parse_update has made sure of. Relative paths are
    // taken from base.
    return path->front() == '/' ? *path : base + "/" + *path;
}

std::uint32_t tftp_return(const UpdateConfig &c, std::string_view uri) {
    const std::uint32_t *r = by_source(c.tftp_returns, uri);
    return r ? *r : c.tftp_return;
}

double elapsed_since(std::int64_t start_ns, std::int64_t now_ns, double scale) {
    // Subtracting as integers keeps the full precision. With a scale of 10, 2.5 real seconds count
    // as 25.
    return double(now_ns - start_ns) / 1e9 * scale;
}

std::int64_t monotonic_ns() {
    timespec ts{};
    // The monotonic clock does not jump when the wall clock is set. Its values compare across
    // processes of one boot, but a stored start_ns means nothing after the machine restarts.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// JSON has no infinity: for ever is written as null.
json seconds(double s) { return s == kForever ? json(nullptr) : json(s); }
// Reverses seconds; a plain get<double> would throw on the null.
double seconds_of(const json &j) { return j.is_null() ? kForever : j.get<double>(); }

}  // namespace

json to_json(const Job &job) {
    json phases = json::array();
    for (const Phase &p : job.phases)
        phases.push_back({{"status", p.status}, {"state", p.state}, {"until", seconds(p.until)}});
    return {{"id", job.id},
            {"name", job.name},
            {"start_ns", job.start_ns},
            {"phases", phases},
            {"flash_id", job.flash_id},
            {"flash_version", job.flash_version},
            {"flash_at", seconds(job.flash_at)},
            {"down_from", seconds(job.down_from)},
            {"down_seconds", job.down_seconds}};
}

// Reads what to_json writes. Every key is required: at() throws on a missing one, so a field added
// to one function has to be added to the other.
Job job_from_json(const json &j) {
    Job job;
    job.id = j.at("id").get<std::string>();
    job.name = j.at("name").get<std::string>();
    job.start_ns = j.at("start_ns").get<std::int64_t>();
    for (const auto &p : j.at("phases"))
        job.phases.push_back({p.at("status").get<std::string>(), p.at("state").get<int>(),
                              seconds_of(p.at("until"))});
    job.flash_id = j.at("flash_id").get<std::string>();
    job.flash_version = j.at("flash_version").get<std::string>();
    job.flash_at = seconds_of(j.at("flash_at"));
    job.down_from = seconds_of(j.at("down_from"));
    job.down_seconds = j.at("down_seconds").get<double>();
    return job;
}

}  // namespace xcu::testbed::xcucim
