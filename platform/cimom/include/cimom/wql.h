// The small query language subset ExecQuery accepts (WQL, and CQL in the same
// form): SELECT * | p1, p2 FROM class [WHERE p op literal [AND p op literal ...]]
// with op one of = <> != < <= > >= and literals 'text', "text", numbers,
// TRUE, FALSE and NULL. Keywords and property names ignore case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimom {

struct WqlCondition {
    std::string property;
    std::string op;
    enum class Kind { text, number, boolean, null } kind = Kind::text;
    std::string literal;
};

struct WqlQuery {
    std::vector<std::string> select;  // empty for *
    std::string from;
    std::vector<WqlCondition> where;
};

std::optional<WqlQuery> parse_wql(std::string_view text, std::string &error);

// Whether one property value (text form, nullopt for null or missing)
// satisfies a condition; numeric comparison when both sides are numbers.
bool wql_matches(const WqlCondition &c, const std::optional<std::string> &value);

}  // namespace xcu::cimom
