// The small query language subset ExecQuery accepts (WQL, and CQL in the same
// form): SELECT * | p1, p2 FROM class [WHERE condition] where a condition is
// p op literal, NOT condition, (condition), or conditions joined by AND and
// OR (NOT binds tightest, then AND, then OR), with op one of = <> != < <= > >=
// and literals 'text', "text", numbers, TRUE, FALSE and NULL. Keywords and
// property names ignore case.
#pragma once

#include <functional>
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

// The WHERE clause as a tree; a leaf names one comparison of WqlQuery::where.
struct WqlNode {
    enum class Kind { comparison, all_of, any_of, negation } kind = Kind::comparison;
    size_t comparison = 0;
    std::vector<WqlNode> operands;
};

struct WqlQuery {
    std::vector<std::string> select;  // empty for *
    std::string from;
    std::vector<WqlCondition> where;  // every comparison, in the order written
    std::optional<WqlNode> filter;    // none without WHERE
};

std::optional<WqlQuery> parse_wql(std::string_view text, std::string &error);

// Whether one property value (text form, nullopt for null or missing)
// satisfies a condition; numeric comparison when both sides are numbers.
bool wql_matches(const WqlCondition &c, const std::optional<std::string> &value);

// Whether an object passes the query's WHERE; value_of gives a property's
// value as wql_matches takes it.
bool wql_holds(const WqlQuery &q,
               const std::function<std::optional<std::string>(const std::string &)> &value_of);

}  // namespace xcu::cimom
