/*
 * Reads the vendor part of a scenario into Vendors and then plays it: services hand out answers,
 * jobs advance through their steps, and payload files supply firmware versions. The parsing
 * helpers pass a growing field path along, so that bad can name the exact spot; an absent field
 * takes its default, a wrong type throws. After parsing, Service::take and Job::look move cursors,
 * so each call uses up state. A Flash points into an adapter list by address and index, so that
 * list must stay in place and keep its order until the job completes.
 */
#include "vendor_model.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace xcu::testbed::vendorcim {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxVersion = 64;
constexpr char kDefaultSystem[] = "esxhost";

// A where of "qlogic.adapters[0].model" gives a message that starts with
// host_cim.vendors.qlogic.adapters[0].model. Since it doesn't return, callers carry on after the
// check without an else.
[[noreturn]] void bad(const std::string &where, const std::string &what) {
    throw std::runtime_error("host_cim.vendors." + where + ": " + what);
}

// The result points into obj and lives no longer than it. A field that is present but null gives a
// valid pointer to a JSON null, so callers can tell it from an absent one, which gives nullptr.
const json *member(const json &obj, const char *name) {
    auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

// A text property: absent keeps fallback, null is "left out".
Text text_field(const json &obj, const char *name, const std::string &where, Text fallback) {
    const json *v = member(obj, name);
    if (!v)
        return fallback;
    if (v->is_null())
        return std::nullopt;
    if (!v->is_string())
        bad(where + "." + name, "not a string or null");
    return v->get<std::string>();
}

// Unlike text_field, null is refused here: a flag is either absent or a real boolean.
bool bool_field(const json &obj, const char *name, const std::string &where, bool fallback) {
    const json *v = member(obj, name);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        bad(where + "." + name, "not a boolean");
    return v->get<bool>();
}

// The unsigned test comes first because the library's integer test holds for unsigned values too,
// and reading a huge one as signed could wrap. 4294967295 passes; 4294967296, -1 and 1.0 are
// refused.
std::uint32_t number_of(const json &v, const std::string &where) {
    bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 0xffffffffu
                : v.is_number_integer()
                    ? v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xffffffff
                    : false;
    if (!fits)
        bad(where, "not a 32-bit unsigned number");
    return v.get<std::uint32_t>();
}

// Names the scenario may use in place of numbers; a code that isn't listed can still be given as a
// number.
const std::map<std::string, int> kErrors{
    {"FAILED", 1},        {"ACCESS_DENIED", 2}, {"INVALID_NAMESPACE", 3}, {"INVALID_PARAMETER", 4},
    {"INVALID_CLASS", 5}, {"NOT_FOUND", 6},     {"NOT_SUPPORTED", 7},     {"METHOD_NOT_FOUND", 17},
};

int error_of(const json &v, const std::string &where) {
    if (v.is_string()) {
        auto it = kErrors.find(v.get<std::string>());
        if (it == kErrors.end())
            bad(where, "unknown error name " + v.get<std::string>());
        return it->second;
    }
    std::uint32_t code = number_of(v, where);
    // In a Reply, error 0 stands for success, so an explicit 0 would turn the error into its
    // opposite without notice.
    if (code == 0)
        bad(where, "error code 0 is no error");
    return static_cast<int>(code);
}

// Accepts three forms. Null is a success without a value, a bare number such as 7 is a success
// with value 7, and an object sets the fields one by one. In the object a null "value" counts the
// same as a missing one.
Reply reply_of(const json &v, const std::string &where) {
    Reply r;
    if (v.is_null())
        return r;
    if (v.is_number()) {
        r.value = number_of(v, where);
        return r;
    }
    if (!v.is_object())
        bad(where, "not a number, null or object");
    if (const json *e = member(v, "error"))
        r.error = error_of(*e, where + ".error");
    if (const json *m = member(v, "message")) {
        if (!m->is_string())
            bad(where + ".message", "not a string");
        r.message = m->get<std::string>();
    }
    if (const json *ret = member(v, "return"))
        r.ret = number_of(*ret, where + ".return");
    if (const json *val = member(v, "value"); val && !val->is_null())
        r.value = number_of(*val, where + ".value");
    return r;
}

// An empty course is refused because Job::look repeats the last step once the others are used up,
// so there has to be one.
std::vector<Reply> replies_of(const json &v, const std::string &where) {
    if (!v.is_array() || v.empty())
        bad(where, "not a non-empty array");
    std::vector<Reply> out;
    for (std::size_t i = 0; i < v.size(); ++i)
        out.push_back(reply_of(v[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

Answer answer_of(const json &v, const std::string &where) {
    Answer a;
    if (v.is_string()) {
        if (v.get<std::string>() != "auto")
            bad(where, "the only text answer is \"auto\"");
        return a;
    }
    a.automatic = false;
    // A bare number is the return value of the call here, while in reply_of it becomes the value
    // that is read. So 5 as an answer sets ret to 5, but 5 as a job step sets value to 5.
    if (v.is_number()) {
        a.reply.ret = number_of(v, where);
        return a;
    }
    if (!v.is_object())
        bad(where, "not \"auto\", a number or an object");
    a.reply = reply_of(v, where);
    // Stays unset when the answer names no course, which keeps that case apart from a course of
    // its own.
    if (const json *job = member(v, "job"))
        a.job = replies_of(*job, where + ".job");
    a.job_ref = bool_field(v, "job_ref", where, true);
    return a;
}

Service service_of(const json &vendor, const char *name, const std::string &where,
                   std::vector<Reply> job) {
    // The defaults are set before the lookup, so a scenario that doesn't mention the service still
    // gets one with a single system name and the vendor's default course.
    Service s;
    s.job = std::move(job);
    s.system_names = {kDefaultSystem};
    const json *v = member(vendor, name);
    if (!v)
        return s;
    std::string here = where + "." + name;
    if (!v->is_object())
        bad(here, "not an object");
    if (const json *names = member(*v, "system_names")) {
        if (!names->is_array())
            bad(here + ".system_names", "not an array");
        // A given list replaces the default instead of adding to it. An empty array therefore
        // leaves no system name at all, and null entries are kept as absent names.
        s.system_names.clear();
        for (const json &n : *names) {
            if (!n.is_null() && !n.is_string())
                bad(here + ".system_names", "not a string or null");
            s.system_names.push_back(n.is_null() ? Text() : Text(n.get<std::string>()));
        }
    }
    if (const json *answers = member(*v, "answers")) {
        if (!answers->is_array())
            bad(here + ".answers", "not an array");
        for (std::size_t i = 0; i < answers->size(); ++i)
            s.answers.push_back(
                answer_of((*answers)[i], here + ".answers[" + std::to_string(i) + "]"));
    }
    if (const json *course = member(*v, "job"))
        s.job = replies_of(*course, here + ".job");
    return s;
}

std::vector<Port> ports_of(const json &obj, const char *name, const std::string &where) {
    std::vector<Port> out;
    const json *v = member(obj, name);
    if (!v)
        return out;
    if (!v->is_array())
        bad(where + "." + name, "not an array");
    for (std::size_t i = 0; i < v->size(); ++i) {
        const json &p = (*v)[i];
        std::string here = where + "." + name + "[" + std::to_string(i) + "]";
        if (!p.is_object())
            bad(here, "not an object");
        Port port;
        port.device_id = text_field(p, "device_id", here, std::nullopt);
        port.name = text_field(p, "name", here, std::nullopt);
        // Records that the field is there, even as null. Text alone can't tell a null name from a
        // missing one, and the two lead to different instances.
        port.name_given = member(p, "name") != nullptr;
        port.instance_id = text_field(p, "instance_id", here, std::nullopt);
        port.identity = text_field(p, "identity", here, std::nullopt);
        port.connector = bool_field(p, "connector", here, true);
        port.card = bool_field(p, "card", here, true);
        out.push_back(std::move(port));
    }
    return out;
}

std::vector<Adapter> adapters_of(const json &vendor, const char *name, const std::string &where) {
    std::vector<Adapter> out;
    const json *v = member(vendor, name);
    if (!v)
        return out;
    std::string list = where + "." + name;
    if (!v->is_array())
        bad(list, "not an array");
    for (std::size_t i = 0; i < v->size(); ++i) {
        const json &a = (*v)[i];
        std::string here = list + "[" + std::to_string(i) + "]";
        if (!a.is_object())
            bad(here, "not an object");
        Adapter ad;
        ad.model = text_field(a, "model", here, std::nullopt);
        ad.serial = text_field(a, "serial", here, std::nullopt);
        ad.part_number = text_field(a, "part_number", here, std::nullopt);
        ad.field_v2 = text_field(a, "field_v2", here, std::nullopt);
        ad.instance_id = text_field(a, "instance_id", here, std::nullopt);
        // The firmware is a plain string, so null can't stay absent: a missing field gives 1.0.0,
        // a null one gives an empty text.
        ad.firmware = text_field(a, "firmware", here, "1.0.0").value_or("");
        ad.ports = ports_of(a, "ports", here);
        ad.fc_ports = ports_of(a, "fc_ports", here);
        ad.nic_association_fails = bool_field(a, "nic_association_fails", here, false);
        ad.fc_association_fails = bool_field(a, "fc_association_fails", here, false);
        out.push_back(std::move(ad));
    }
    return out;
}

const json &section(const json &vendors, const char *name) {
    static const json empty = json::object();
    const json *v = member(vendors, name);
    if (!v)
        return empty;
    if (!v->is_object())
        bad(name, "not an object");
    return *v;
}

// Each number becomes a reply without an error. course({4, 7}) makes the first look at the job see
// 4 and the later ones see 7.
std::vector<Reply> course(std::initializer_list<std::uint32_t> values) {
    std::vector<Reply> out;
    for (std::uint32_t v : values) {
        Reply r;
        r.value = v;
        out.push_back(r);
    }
    return out;
}

}  // namespace

// With two answers in the scenario, calls one and two take them in order and call three gets a
// default Answer, which is automatic. The cursor stops at the end of the list.
Answer Service::take() { return next < answers.size() ? answers[next++] : Answer{}; }

Reply Job::look(std::uint32_t completed) {
    // Two steps are read at the indexes 0, 1, 1, 1 and so on. The steps must not be empty, or the
    // index would wrap around.
    Reply r = steps[seen < steps.size() ? seen : steps.size() - 1];
    ++seen;
    // The completing value is a parameter because vendors number their states differently. As the
    // last step repeats, done keeps later looks from writing the versions again, which could undo
    // the result of another job that finished in between.
    if (!done && r.error == 0 && r.value == completed) {
        done = true;
        // Writes straight into the adapter list, so instances built from it afterwards show the
        // new version.
        for (const Flash &f : flashes) (*f.adapters)[f.index].firmware = f.version;
    }
    return r;
}

Vendors parse_vendors(const json &scenario) {
    Vendors out;
    // A scenario or host_cim that isn't an object is treated as having no vendors; a wrong type is
    // an error from the vendors section downwards.
    const json *host = scenario.is_object() ? member(scenario, "host_cim") : nullptr;
    const json *v = host && host->is_object() ? member(*host, "vendors") : nullptr;
    static const json empty = json::object();
    if (v && !v->is_object())
        bad("", "not an object");
    // Both sides are constant objects of the same type, so this binds a reference and copies
    // nothing.
    const json &vendors = v ? *v : empty;

    const json &brocade = section(vendors, "brocade");
    out.brocade = adapters_of(brocade, "adapters", "brocade");
    out.brocade_hba = service_of(brocade, "service", "brocade", {});

    const json &emulex = section(vendors, "emulex");
    out.emulex_fc = adapters_of(emulex, "fc_adapters", "emulex");
    out.emulex_cna = adapters_of(emulex, "cna_adapters", "emulex");
    out.emulex_fc_service = service_of(emulex, "fc_service", "emulex", {});
    out.emulex_cna_service = service_of(emulex, "cna_service", "emulex", {});

    // QLogic jobs run once and complete; Broadcom reports "running" once, then "done".
    const json &qlogic = section(vendors, "qlogic");
    out.qlogic = adapters_of(qlogic, "adapters", "qlogic");
    out.qlogic_nic = service_of(qlogic, "nic_service", "qlogic", course({4, 7}));
    out.qlogic_fc = service_of(qlogic, "fc_service", "qlogic", course({4, 7}));

    const json &brcm = section(vendors, "brcmfwup");
    out.brcmfwup = adapters_of(brcm, "controllers", "brcmfwup");
    out.brcmfwup_service = service_of(brcm, "service", "brcmfwup", course({1, 0}));

    const json &ilfu = section(vendors, "ilfu");
    out.ilfu = adapters_of(ilfu, "controllers", "ilfu");
    out.ilfu_service = service_of(ilfu, "service", "ilfu", {});
    return out;
}

// Text made of blanks alone returns early, so both searches below find a character. In " 1.2 " the
// first is at 1 and the last at 3, which gives a length of 3. Carriage returns count as blanks, so
// files with Windows line ends read the same.
std::string trim(std::string text) {
    const char *blank = " \t\r\n";
    std::size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::optional<std::string> package_path(const std::string &uri) {
    std::string path = uri.rfind("file://", 0) == 0 ? uri.substr(7) : uri;
    // kPackageDir ends in a slash, so a neighbouring folder whose name merely starts the same way
    // doesn't match.
    if (path.rfind(kPackageDir, 0) != 0)
        return std::nullopt;
    std::istringstream steps(path);
    for (std::string step; std::getline(steps, step, '/');) {
        // Compares whole steps, so a file name such as a..b is still accepted.
        if (step == "..")
            return std::nullopt;
    }
    return path;
}

std::optional<std::string> payload_version(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    // An empty file has no first line and gives nothing, while a blank first line gives an empty
    // version, which counts as a value.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    line = trim(line);
    if (line.size() > kMaxVersion)
        line.resize(kMaxVersion);
    return line;
}

// Looks at the first '<' of each line and ignores the rest of the markup, so every element has to
// start on its own line. A closing tag at the end of a payload line isn't seen, and the entry
// stays open for the applicability lines that follow it.
std::vector<PayloadEntry> parse_payload_config(const std::string &text) {
    std::vector<PayloadEntry> out;
    std::istringstream in(text);
    bool open = false;
    for (std::string line; std::getline(in, line);) {
        std::size_t lt = line.find('<');
        if (lt == std::string::npos)
            continue;
        std::string_view rest = std::string_view(line).substr(lt + 1);
        // Takes the text from '>' to the next '<', or to the end of the line if there is none:
        // <payload a="1">fw.bin</payload> gives fw.bin.
        auto element_text = [&]() -> std::string {
            std::size_t gt = line.find('>', lt);
            if (gt == std::string::npos)
                return "";
            std::size_t end = line.find('<', gt + 1);
            return trim(line.substr(gt + 1, end == std::string::npos ? end : end - gt - 1));
        };
        if (rest.rfind("payload", 0) == 0) {
            out.push_back({element_text(), {}});
            open = true;
        } else if (rest.rfind("/payload", 0) == 0) {
            // Applicability lines outside an open payload are skipped, which also means out.back()
            // is reached only after an entry was added.
            open = false;
        } else if (open && rest.rfind("applicability", 0) == 0) {
            out.back().dfns.push_back(element_text());
        }
    }
    return out;
}

// "1.10" is newer than "1.9", because 10 has more digits than 9. "1.0" is newer than "1", because
// the missing part counts as empty text and sorts before "0". A part that isn't all digits makes
// that pair compare as text.
int compare_versions(const std::string &a, const std::string &b) {
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    while (true) {
        bool more_a = static_cast<bool>(std::getline(sa, pa, '.'));
        bool more_b = static_cast<bool>(std::getline(sb, pb, '.'));
        if (!more_a && !more_b)
            return 0;
        // A read from an exhausted stream leaves the string as it was, so without this the
        // previous part would be compared again.
        if (!more_a)
            pa.clear();
        if (!more_b)
            pb.clear();
        bool numeric = !pa.empty() && !pb.empty() &&
                       pa.find_first_not_of("0123456789") == std::string::npos &&
                       pb.find_first_not_of("0123456789") == std::string::npos;
        if (numeric) {
            // Leading zeros go, but the last digit stays, so "000" becomes "0". Comparing length
            // first and text second orders numbers of any size without converting them, so nothing
            // can overflow.
            std::string na = pa.substr(std::min(pa.find_first_not_of('0'), pa.size() - 1));
            std::string nb = pb.substr(std::min(pb.find_first_not_of('0'), pb.size() - 1));
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (int c = na.compare(nb); c != 0)
                return c < 0 ? -1 : 1;
        } else if (int c = pa.compare(pb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
}

// Nothing means there is no payload configuration; an empty list means there is one, but no
// payload fits a controller. The result keeps the address of controllers, so the list must outlive
// it.
std::optional<std::vector<Flash>> facade_flashes(std::vector<Adapter> &controllers,
                                                 const std::string &folder) {
    std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::ifstream in(dir + "image/payload.xml");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<Flash> out;
    for (const PayloadEntry &p : parse_payload_config(text.str())) {
        // File names are relative to the folder, and the combined path still has to pass
        // package_path. An entry that fails there, or whose file can't be read, is skipped and the
        // others still count.
        std::optional<std::string> path = package_path(dir + p.file);
        std::optional<std::string> version = path ? payload_version(*path) : std::nullopt;
        if (!version)
            continue;
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            const Text &model = controllers[i].model;
            for (const std::string &dfn : p.dfns) {
                // The model is trimmed first, then the match is exact, including case. A
                // controller that fits several payloads is listed for each, and as Job::look
                // applies them in order, the last one stays.
                if (model && trim(*model) == dfn)
                    out.push_back({&controllers, i, *version});
            }
        }
    }
    return out;
}

}  // namespace xcu::testbed::vendorcim
