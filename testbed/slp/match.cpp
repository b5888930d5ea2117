/*
 * Holds the text comparisons behind the agent's decisions on service types, languages, scopes and
 * attributes. They rest on one folding step that lowers case and evens out white space, so two
 * texts are equal when their folded forms are. Lists are cut into items first, and each item is
 * folded on its own; wildcard() does no folding and relies on its callers for it.
 */
#include "match.h"

#include <cctype>

namespace xcu::testbed::slp_agent {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string fold(std::string_view s) {
    std::string out;
    bool pending_blank = false;
    for (char c : s) {
        if (space(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out += ' ';
            pending_blank = false;
        }
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Blanks in front are removed first, as the prefix is looked for at the very start: "
// Service:printer:lpr" leaves "printer:lpr".
std::string_view strip_service(std::string_view s) {
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    constexpr std::string_view prefix = "service:";
    if (s.size() >= prefix.size() && same_text(s.substr(0, prefix.size()), prefix)) {
        s.remove_prefix(prefix.size());
    }
    return s;
}

// Gives at least one piece and keeps empty ones: "a,,b" gives "a", "" and "b". The pieces are
// views, so the text behind s must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    while (true) {
        size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) {
            return out;
        }
        s.remove_prefix(at + 1);
    }
}

// "(Port=80)" gives "port", and the keyword "Duplex" gives "duplex".
std::string item_tag(std::string_view item) {
    if (!item.empty() && item.front() == '(') {
        item.remove_prefix(1);
        item = item.substr(0, item.find_first_of("=)"));
    }
    return fold(item);
}

}  // namespace

// On a mismatch the latest '*' takes in one more character and matching resumes behind it; star is
// its place and mark the end of its run. For "*ab" against "aab", 'b' fails at the second 'a', so
// mark becomes 1 and "ab" then fits.
bool wildcard(std::string_view pat, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pat.size() && pat[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run; anything else left over is a mismatch.
    while (p < pat.size() && pat[p] == '*') {
        ++p;
    }
    return p == pat.size();
}

bool same_text(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

bool service_type_matches(std::string_view requested, std::string_view registered) {
    std::string req = fold(strip_service(requested));
    std::string reg = fold(strip_service(registered));
    // A request that is empty, or only "service:", selects nothing.
    if (req.empty()) {
        return false;
    }
    if (req.find(':') != std::string::npos) {
        return req == reg;
    }
    // "printer" selects "printer" and "printer:lpr", since the part before the first ':' is
    // compared.
    return reg == req || reg.substr(0, reg.find(':')) == req;
}

bool language_matches(std::string_view requested, std::string_view registered) {
    const std::string want = fold(requested);
    const std::string have = fold(registered);
    // A tag's subtags follow its primary tag after a '-'.
    return want == have || (!have.empty() && want.size() > have.size() &&
                            want.compare(0, have.size(), have) == 0 && want[have.size()] == '-');
}

// Empty items are skipped, so two empty lists share no scope.
bool scopes_intersect(std::string_view a, std::string_view b) {
    for (auto x : split(a, ',')) {
        std::string fx = fold(x);
        if (fx.empty()) {
            continue;
        }
        for (auto y : split(b, ',')) {
            if (fx == fold(y)) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> attribute_items(std::string_view list) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : list) {
        if (c == '(') {
            // A ')' without an open '(' leaves depth at 0, so later commas still split.
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty list has no items, while "a," has two, the second empty.
    if (!cur.empty() || !out.empty()) {
        out.push_back(cur);
    }
    return out;
}

std::string select_attributes(std::string_view list, std::string_view tags) {
    std::vector<std::string> patterns;
    for (auto t : split(tags, ',')) {
        std::string f = fold(t);
        if (!f.empty()) {
            patterns.push_back(f);
        }
    }
    // A tag list of nothing but commas and blanks also counts as empty.
    if (patterns.empty()) {
        return std::string(list);
    }
    std::string out;
    for (const auto &item : attribute_items(list)) {
        std::string tag = item_tag(item);
        for (const auto &p : patterns) {
            if (wildcard(p, tag)) {
                if (!out.empty()) {
                    out += ',';
                }
                out += item;
                // Stops at the first fitting pattern, so an item selected by two patterns appears
                // once.
                break;
            }
        }
    }
    return out;
}

}  // namespace xcu::testbed::slp_agent
