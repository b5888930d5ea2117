/*
 * Splits a status line into its flag and packages, and maps package codes and job states to the
 * states and names that are displayed. parse_status_line() offers each field to package_field()
 * and decides what to do with those it refuses. Nothing is kept between calls, and the results own
 * copies of their text, so they may outlive the line.
 */
#include "status_line.h"

#include <charconv>

namespace xcu::watch {

namespace {

// "id: code: text" split into its parts; nothing without that head.
std::optional<PackageStatus> package_field(std::string_view field) {
    const size_t id_end = field.find(": ");
    if (id_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = field.substr(id_end + 2);
    int code = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    // An empty rest already fails with an error, so rest[0] is read only when there is a
    // character. A number too large for int is refused as well, and so is a negative one, which
    // from_chars would accept.
    if (error != std::errc() || end == rest.data() || rest[0] == '-') {
        return std::nullopt;
    }
    const std::string_view after = rest.substr(static_cast<size_t>(end - rest.data()));
    if (after.substr(0, 2) != ": ") {
        return std::nullopt;
    }
    // For "a: 50: ok" the id is "a", the code 50 and the text "ok".
    return PackageStatus{std::string(field.substr(0, id_end)), code, std::string(after.substr(2))};
}

}  // namespace

std::optional<StatusLine> parse_status_line(std::string_view line) {
    const size_t flag_end = line.find('|');
    const std::string_view flag = line.substr(0, flag_end);
    if (flag != "0" && flag != "1") {
        return std::nullopt;
    }
    StatusLine parsed;
    parsed.final_flag = flag == "1";
    if (flag_end == std::string_view::npos) {
        return parsed;
    }
    std::string_view rest = line.substr(flag_end + 1);
    // Traced for "0|a: 50: ok|b: 10: x|y|": "a" and "b" become packages, "y" has no head and makes
    // b's text "x|y", and the closing "|" leaves rest empty, so no extra field arises.
    while (!rest.empty()) {
        const size_t end = rest.find('|');
        const std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (auto package = package_field(field)) {
            parsed.packages.push_back(std::move(*package));
        } else if (!parsed.packages.empty()) {
            parsed.packages.back().text += "|" + std::string(field);
        } else {
            // With no package before it, the field is kept as an id without a code, so it shows as
            // unknown rather than vanishing. A headless field after it goes into its text.
            parsed.packages.push_back({std::string(field), std::nullopt, ""});
        }
    }
    return parsed;
}

PackageState state_of(std::optional<int> code) {
    if (!code) {
        return PackageState::Unknown;
    }
    switch (*code) {
        case 0:
            return PackageState::Waiting;
        case 10:
        case 15:
        case 60:
        case 61:
        case 62:
            return PackageState::Running;
        case 50:
        case 59:
            return PackageState::Done;
        // Any code not listed above lands here, so a new non-final code must be added to the
        // running cases or its package is shown as failed while still at work.
        default:
            return PackageState::Failed;
    }
}

std::string_view state_name(PackageState state) {
    switch (state) {
        case PackageState::Waiting:
            return "waiting";
        case PackageState::Running:
            return "running";
        case PackageState::Done:
            return "done";
        case PackageState::Failed:
            return "failed";
        case PackageState::Unknown:
            break;
    }
    return "unknown";
}

bool job_finished(int job_state) { return job_state >= 7 && job_state <= 10; }

std::string job_state_name(int job_state) {
    // The position in the table is the state's number, so the order must not change. 7 gives
    // "Completed"; 13 or -1 falls outside and gives "JobState 13" or "JobState -1".
    static constexpr std::string_view kNames[] = {
        "Unknown",   "Other",         "New",          "Starting",   "Running",
        "Suspended", "Shutting Down", "Completed",    "Terminated", "Killed",
        "Exception", "Service",       "Query Pending"};
    if (job_state >= 0 && job_state < static_cast<int>(std::size(kNames))) {
        return std::string(kNames[job_state]);
    }
    return "JobState " + std::to_string(job_state);
}

}  // namespace xcu::watch
