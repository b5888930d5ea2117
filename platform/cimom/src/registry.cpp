/*
 * Reads provider registrations from text made of bracketed class lines and key: value settings,
 * and answers which entry serves a class or namespace. add_path gathers the files and hands each
 * one's text to add_text, which appends the entries that pass its checks to entries_. Problems
 * come back as messages instead of ending the load, so one broken entry does not cost the others.
 * The lookups scan entries_ in the order it was filled, so load order decides between entries that
 * overlap.
 */
#include "cimom/registry.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "cimom/cim_class.h"

namespace xcu::cimom {

namespace {

// The carriage return is stripped too, so lines with Windows line ends parse the same. Text of
// blanks alone gives an empty string. For " ab " b is 1 and e is 2, so two characters are kept.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

// Entries collect in found, whose last element is the one being filled, and reach entries_ only at
// the end. A message that says "ignored" does not drop the entry by itself, while a malformed line
// does.
std::vector<std::string> ProviderRegistry::add_text(std::string_view text,
                                                    const std::string &source) {
    std::vector<std::string> errors;
    std::vector<Registration> found;
    std::istringstream in{std::string(text)};
    std::string raw;
    int line = 0;
    bool bad_entry = false;
    // Closes the entry being read, at the next class line or at the end of the text. A bad one is
    // dropped without a further message, since its bad line was reported already. Any other needs
    // all four settings, and only the first one missing is named.
    auto finish = [&]() {
        if (found.empty() || bad_entry) {
            if (bad_entry && !found.empty())
                found.pop_back();
            bad_entry = false;
            return;
        }
        const Registration &r = found.back();
        std::string missing = r.provider.empty()     ? "provider"
                              : r.location.empty()   ? "location"
                              : r.kinds == 0         ? "type"
                              : r.namespaces.empty() ? "namespace"
                                                     : "";
        if (!missing.empty()) {
            errors.push_back(r.source + ": registration of " + r.class_name + " has no " + missing);
            found.pop_back();
        }
    };
    while (std::getline(in, raw)) {
        // Blank lines and comments count as well, so that the number in a message matches the
        // file.
        ++line;
        std::string l = trim(raw);
        if (l.empty() || l[0] == '#')
            continue;
        std::string where = source + ":" + std::to_string(line);
        if (l.front() == '[') {
            finish();
            if (l.back() != ']' || l.size() < 3) {
                errors.push_back(where + ": bad class line");
                bad_entry = true;
                // A placeholder takes the settings below the bad line, which would otherwise
                // change the entry before it or be reported one by one as outside of an entry.
                // finish drops it because bad_entry is set.
                found.emplace_back();
                continue;
            }
            Registration r;
            // Takes off the two brackets: "[CIM_Foo]" has 9 characters, so 7 are copied from index
            // 1.
            r.class_name = trim(l.substr(1, l.size() - 2));
            r.source = where;
            found.push_back(std::move(r));
            continue;
        }
        if (found.empty()) {
            errors.push_back(where + ": setting outside of an entry");
            continue;
        }
        // Only the first colon splits the line, so a value may contain more of them.
        size_t colon = l.find(':');
        if (colon == std::string::npos) {
            errors.push_back(where + ": expected key: value");
            bad_entry = true;
            continue;
        }
        std::string key = to_lower(trim(l.substr(0, colon)));
        std::string value = trim(l.substr(colon + 1));
        Registration &r = found.back();
        if (key == "provider") {
            r.provider = value;
        } else if (key == "location") {
            r.location = value;
        } else if (key == "group") {
            // One process for all providers: groups do not matter.
        } else if (key == "namespace") {
            // Repeated namespace and type lines add to the entry, whereas a repeated provider or
            // location line replaces the earlier value.
            for (auto &ns : words(value)) r.namespaces.push_back(ns);
        } else if (key == "type") {
            for (const auto &w : words(value)) {
                if (iequals(w, "instance")) {
                    r.kinds |= kInstanceProvider;
                } else if (iequals(w, "method")) {
                    r.kinds |= kMethodProvider;
                } else if (iequals(w, "association")) {
                    r.kinds |= kAssociationProvider;
                } else {
                    // The other types on the line still count. If no known type is left, kinds
                    // stays 0 and finish drops the entry.
                    errors.push_back(where + ": provider type " + w + " is not supported, ignored");
                }
            }
        } else {
            errors.push_back(where + ": unknown key " + key + ", ignored");
        }
    }
    finish();
    std::move(found.begin(), found.end(), std::back_inserter(entries_));
    return errors;
}

// A directory contributes its regular .reg files, without descending into subdirectories. Anything
// else is taken as a single file whatever its extension, so a path that does not exist ends up as
// a "can't read" message.
std::vector<std::string> ProviderRegistry::add_path(const std::filesystem::path &path) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto &e : std::filesystem::directory_iterator(path, ec)) {
            if (e.is_regular_file() && e.path().extension() == ".reg")
                files.push_back(e.path());
        }
        // Directory iteration has no fixed order. Sorting makes the order of entries_, and with it
        // the winner in find, the same for each load.
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    std::vector<std::string> errors;
    for (const auto &f : files) {
        std::ifstream in(f);
        if (!in) {
            errors.push_back("can't read " + f.string());
            continue;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto more = add_text(text, f.string());
        errors.insert(errors.end(), more.begin(), more.end());
    }
    return errors;
}

// The first matching entry wins, so a later duplicate for the same class, namespace and kind is
// not reached. The pointer refers to the registry's own entry, and null means that no provider is
// registered.
const Registration *ProviderRegistry::find(std::string_view ns, std::string_view class_name,
                                           ProviderKind kind) const {
    for (const auto &r : entries_) {
        if (!(r.kinds & kind) || !iequals(r.class_name, class_name))
            continue;
        for (const auto &n : r.namespaces) {
            if (iequals(n, ns))
                return &r;
        }
    }
    return nullptr;
}

std::vector<const Registration *> ProviderRegistry::all_in(std::string_view ns,
                                                           ProviderKind kind) const {
    std::vector<const Registration *> out;
    for (const auto &r : entries_) {
        if (!(r.kinds & kind))
            continue;
        for (const auto &n : r.namespaces) {
            if (iequals(n, ns)) {
                out.push_back(&r);
                // An entry that lists the same namespace twice must still appear only once.
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> ProviderRegistry::namespaces() const {
    std::set<std::string> lower;
    std::vector<std::string> out;
    for (const auto &r : entries_) {
        for (const auto &n : r.namespaces) {
            // The set compares in lower case, but the result keeps the spelling that was
            // registered first: "root/A" followed by "ROOT/a" gives just "root/A".
            if (lower.insert(to_lower(n)).second)
                out.push_back(n);
        }
    }
    return out;
}

}  // namespace xcu::cimom
