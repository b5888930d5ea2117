/*
 * Reads the host_cim.vmware section of a scenario into a Behaviour and works out from it what a
 * job shows at a given moment. parse_behaviour starts from the struct's defaults and overwrites
 * the fields that are present, checking their JSON types on the way and throwing with the field's
 * path. job_view depends on nothing but that Behaviour and an elapsed time, so no progress is kept
 * here: the caller remembers the start and asks again.
 */
#include "vmwarecim/vmware_model.h"

#include <stdexcept>

namespace xcu::testbed::vmwarecim {

namespace {

[[noreturn]] void wrong(const std::string &field, const std::string &why) {
    throw std::runtime_error("host_cim.vmware." + field + ": " + why);
}

std::string text_field(const nlohmann::json &j, const std::string &field) {
    if (!j.is_string()) {
        wrong(field, "not a string");
    }
    return j.get<std::string>();
}

bool bool_field(const nlohmann::json &j, const std::string &field) {
    if (!j.is_boolean()) {
        wrong(field, "not true or false");
    }
    return j.get<bool>();
}

std::vector<JobStep> parse_steps(const nlohmann::json &j) {
    if (!j.is_array()) {
        wrong("job_texts", "not an array");
    }
    std::vector<JobStep> steps;
    for (size_t i = 0; i < j.size(); ++i) {
        const std::string field = "job_texts[" + std::to_string(i) + "]";
        const nlohmann::json &e = j[i];
        // Both keys must be proved present first, because operator[] on a const json has no
        // defined result for a missing key.
        if (!e.is_object() || !e.contains("text") || !e.contains("seconds")) {
            wrong(field, "not an object with text and seconds");
        }
        JobStep step{text_field(e["text"], field + ".text"), 0};
        if (!e["seconds"].is_number() || e["seconds"].get<double>() <= 0) {
            wrong(field + ".seconds", "not a number > 0");
        }
        step.seconds = e["seconds"].get<double>();
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

Behaviour parse_behaviour(const nlohmann::json &scenario) {
    Behaviour b;
    const auto host = scenario.find("host_cim");
    if (host == scenario.end() || !host->is_object() || !host->contains("vmware")) {
        return b;
    }
    const nlohmann::json &v = (*host)["vmware"];
    if (!v.is_object()) {
        throw std::runtime_error("host_cim.vmware: not an object");
    }
    if (v.contains("system_name")) {
        b.system_name = text_field(v["system_name"], "system_name");
    }
    if (v.contains("return_value")) {
        // Compared as unsigned long long so that 4294967296 is refused instead of wrapping to 0 in
        // the narrower get below.
        if (!v["return_value"].is_number_unsigned() ||
            v["return_value"].get<unsigned long long>() > 0xffffffffULL) {
            wrong("return_value", "not a uint32");
        }
        b.return_value = v["return_value"].get<unsigned>();
    }
    if (v.contains("refuse")) {
        b.refusal = text_field(v["refuse"], "refuse");
    }
    if (v.contains("job")) {
        b.job = bool_field(v["job"], "job");
    }
    if (v.contains("job_texts")) {
        b.steps = parse_steps(v["job_texts"]);
    }
    if (v.contains("end_text")) {
        b.end_text = text_field(v["end_text"], "end_text");
    }
    if (v.contains("never_ends")) {
        b.never_ends = bool_field(v["never_ends"], "never_ends");
    }
    if (v.contains("sources")) {
        if (!v["sources"].is_object()) {
            wrong("sources", "not an object of URI to file");
        }
        for (const auto &[uri, file] : v["sources"].items()) {
            b.sources[uri] = text_field(file, "sources." + uri);
        }
    }
    // Checked once both fields are read, since job_view calls steps.back() for a job that never
    // ends.
    if (b.never_ends && b.steps.empty()) {
        wrong("never_ends", "needs a running text in job_texts");
    }
    return b;
}

// Adds up the step lengths until the sum passes elapsed. With the default 10 and 20 seconds, 5
// shows the first text, exactly 10 already the second, and 30 is past both.
JobView job_view(const Behaviour &behaviour, double elapsed) {
    double until = 0;
    for (const JobStep &step : behaviour.steps) {
        until += step.seconds;
        if (elapsed < until) {
            return {step.text, kJobRunning, false, false};
        }
    }
    if (behaviour.never_ends) {
        return {behaviour.steps.back().text, kJobRunning, false, false};
    }
    // The end text alone decides the outcome: the obsolete text also completes (7) but doesn't
    // count as installed, and another text ends in an exception (10).
    const bool success = behaviour.end_text == kSuccessText;
    const bool good = success || behaviour.end_text == kObsoleteText;
    return {behaviour.end_text, good ? kJobCompleted : kJobException, true, success};
}

}  // namespace xcu::testbed::vmwarecim
