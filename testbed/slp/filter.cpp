/*
 * Evaluates a search filter against an attribute list in one pass, without building a tree. The
 * list is first turned into a map from folded tag to values; the parser then walks the filter text
 * with a single cursor and works out the truth value of each parenthesised form as it reads it. An
 * empty optional stands for a syntax error and travels up through all levels, so that false keeps
 * meaning a well-formed filter that does not match.
 */
#include "filter.h"

#include <cctype>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "match.h"

namespace xcu::testbed::slp_agent {
namespace {

// White space is only noted when met and written as one blank before the next other character, so
// it vanishes at both ends: " Big   Lake " gives "big lake".
std::string lower_folded(std::string_view s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The whole folded text must be a number that fits long long: "007" gives 7, while "12a", "+5", an
// empty text and an overflowing number give nothing, which makes compare() fall back to text.
std::optional<long long> integer(std::string_view s) {
    std::string t = lower_folded(s);
    long long v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) {
        return std::nullopt;
    }
    return v;
}

// tag -> values; a keyword has none.
using Attributes = std::map<std::string, std::vector<std::string>>;

// A tag that occurs in several items collects the values of all of them, since out[tag] returns
// the same entry. "(a=1,2),b" gives a the values "1" and "2", and b none.
Attributes parse_attributes(std::string_view list) {
    Attributes out;
    for (const auto &item : attribute_items(list)) {
        std::string_view v(item);
        if (v.size() >= 2 && v.front() == '(' && v.back() == ')') {
            v = v.substr(1, v.size() - 2);
            size_t eq = v.find('=');
            std::string tag = lower_folded(v.substr(0, eq));
            auto &values = out[tag];
            if (eq != std::string_view::npos) {
                std::string_view rest = v.substr(eq + 1);
                while (true) {
                    size_t comma = rest.find(',');
                    values.emplace_back(rest.substr(0, comma));
                    if (comma == std::string_view::npos) {
                        break;
                    }
                    rest.remove_prefix(comma + 1);
                }
            }
        } else {
            // Indexing alone inserts the keyword with no values, which is enough for a presence
            // test to find it.
            out[lower_folded(v)];
        }
    }
    return out;
}

enum class Op { kEqual, kApprox, kGreater, kLess, kPresent };

// Integers are tried first because text order differs: 10 >= 9 holds for numbers, yet "10" sorts
// before "9". kGreater and kLess include equality. The default branches serve kEqual and kApprox;
// item() settles kPresent without coming here.
bool compare(Op op, std::string_view have, std::string_view want) {
    auto hi = integer(have), wi = integer(want);
    if (hi && wi) {
        switch (op) {
            case Op::kGreater:
                return *hi >= *wi;
            case Op::kLess:
                return *hi <= *wi;
            default:
                return *hi == *wi;
        }
    }
    std::string h = lower_folded(have), w = lower_folded(want);
    switch (op) {
        case Op::kGreater:
            return h >= w;
        case Op::kLess:
            return h <= w;
        default:
            return w.find('*') != std::string::npos ? wildcard(w, h) : h == w;
    }
}

// Recursive descent over "(...)" forms; depth is bounded so that a hostile
// filter cannot exhaust the stack.
class Parser {
   public:
    // The parser keeps a view and a reference, so the filter text and the map must outlive it.
    Parser(std::string_view text, const Attributes &attrs) : s_(text), attrs_(attrs) {}

    std::optional<bool> run() {
        skip_space();
        auto r = filter(0);
        skip_space();
        // Text left over after the outermost form makes the filter malformed, as in "(a=1)(b=2)".
        if (!r || pos_ != s_.size()) {
            return std::nullopt;
        }
        return r;
    }

   private:
    static constexpr int kMaxDepth = 32;

    void skip_space() {
        while (pos_ < s_.size() && s_[pos_] == ' ') {
            ++pos_;
        }
    }
    bool eat(char c) {
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<bool> filter(int depth) {
        if (depth > kMaxDepth || !eat('(')) {
            return std::nullopt;
        }
        skip_space();
        std::optional<bool> r;
        if (pos_ < s_.size() && (s_[pos_] == '&' || s_[pos_] == '|')) {
            bool is_and = s_[pos_++] == '&';
            bool acc = is_and;
            int n = 0;
            while (true) {
                skip_space();
                if (pos_ >= s_.size() || s_[pos_] != '(') {
                    break;
                }
                // Operands are parsed even when acc is already settled, because the cursor has to
                // pass them and a syntax error in one must still void the whole filter.
                auto sub = filter(depth + 1);
                if (!sub) {
                    return std::nullopt;
                }
                acc = is_and ? (acc && *sub) : (acc || *sub);
                ++n;
            }
            // An '&' or '|' without operands is malformed, not true or false by default.
            if (n == 0) {
                return std::nullopt;
            }
            r = acc;
        } else if (pos_ < s_.size() && s_[pos_] == '!') {
            ++pos_;
            auto sub = filter(depth + 1);
            if (!sub) {
                return std::nullopt;
            }
            r = !*sub;
        } else {
            r = item();
        }
        if (!r || !eat(')')) {
            return std::nullopt;
        }
        return r;
    }

    // Starts behind the '(' and leaves the cursor on the ')', which filter() then eats. For
    // "port>=80" eq is 5 and text[4] is '>', so the tag is the first 4 characters and the value is
    // "80".
    std::optional<bool> item() {
        size_t end = s_.find(')', pos_);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view text = s_.substr(pos_, end - pos_);
        size_t eq = text.find('=');
        // Ruling out eq == 0 here is what allows text[eq - 1] to be read below.
        if (eq == std::string_view::npos || eq == 0) {
            return std::nullopt;
        }
        Op op = Op::kEqual;
        size_t tag_end = eq;
        switch (text[eq - 1]) {
            case '~':
                op = Op::kApprox;
                --tag_end;
                break;
            case '>':
                op = Op::kGreater;
                --tag_end;
                break;
            case '<':
                op = Op::kLess;
                --tag_end;
                break;
            default:
                break;
        }
        std::string tag = lower_folded(text.substr(0, tag_end));
        std::string_view value = text.substr(eq + 1);
        if (tag.empty() || tag.find_first_of("()*") != std::string::npos) {
            return std::nullopt;
        }
        if (op == Op::kEqual && lower_folded(value) == "*") {
            op = Op::kPresent;
        }
        pos_ = end;
        auto it = attrs_.find(tag);
        // An absent tag is false, not an error, so "(!(x=1))" holds for a registration without x.
        if (it == attrs_.end()) {
            return false;
        }
        if (op == Op::kPresent) {
            return true;
        }
        // One matching value is enough. A keyword has no values, so it can only satisfy a presence
        // test.
        for (const auto &have : it->second) {
            if (compare(op, have, value)) {
                return true;
            }
        }
        return false;
    }

    std::string_view s_;
    size_t pos_ = 0;
    const Attributes &attrs_;
};

}  // namespace

std::optional<bool> filter_matches(std::string_view filter, std::string_view attributes) {
    Attributes attrs = parse_attributes(attributes);
    return Parser(filter, attrs).run();
}

}  // namespace xcu::testbed::slp_agent
