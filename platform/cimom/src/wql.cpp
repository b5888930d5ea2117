/*
 * Parses the text of a SELECT query into a WqlQuery and evaluates its WHERE condition against
 * property values the caller supplies by name. parse_wql reads the select list and the class name
 * itself, then hands the same lexer to WhereParser, which goes on from the token after WHERE.
 * Comparisons land in a flat list, q.where, and the tree in q.filter refers to them by index.
 * wql_holds walks that tree through holds, which looks up properties with value_of and leaves the
 * single test to wql_matches.
 */
#include "cimom/wql.h"

#include <cctype>
#include <cstdlib>

#include "cimom/cim_class.h"

namespace xcu::cimom {

namespace {

// Keeps only a view, so the query text must outlive the lexer. Bad input comes back as the token
// "\x01": it is not empty, so it can't pass for the end, and it matches no keyword, operator,
// identifier or literal, so the parser's own check refuses it.
class WqlLexer {
   public:
    explicit WqlLexer(std::string_view s) : s_(s) {}

    // The next token's text; quoted literals keep their quotes. Empty at the end.
    std::string next() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
        if (pos_ >= s_.size())
            return "";
        char c = s_[pos_];
        size_t start = pos_;
        // The other quote character may stand inside: "it's" is one token. An empty literal still
        // returns its two quotes, which keeps it apart from the end of the text.
        if (c == '\'' || c == '"') {
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] != c) ++pos_;
            if (pos_ >= s_.size())
                return "\x01";  // unterminated
            ++pos_;
            return std::string(s_.substr(start, pos_ - start));
        }
        if (c == ',' || c == '*' || c == '=' || c == '(' || c == ')') {
            ++pos_;
            return std::string(1, c);
        }
        if (c == '<' || c == '>' || c == '!') {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '=' || (c == '<' && s_[pos_] == '>')))
                ++pos_;
            return std::string(s_.substr(start, pos_ - start));
        }
        // Signs and dots count as word characters, so -1.5e+3 is one token. A name such as a-b
        // also arrives whole and is then refused by is_identifier.
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                s_[pos_] == '.' || s_[pos_] == '-' || s_[pos_] == '+')) {
            ++pos_;
        }
        if (pos_ == start)
            return "\x01";  // a character that starts no token
        return std::string(s_.substr(start, pos_ - start));
    }

   private:
    std::string_view s_;
    size_t pos_ = 0;
};

bool is_identifier(const std::string &t) {
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'))
        return false;
    for (char c : t) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

// True only when strtod consumes the whole string: "12" passes, "12abc" does not.
bool as_number(const std::string &s, double &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// Recursive descent over the WHERE clause, to the end of the text.
class WhereParser {
   public:
    WhereParser(WqlLexer &lex, std::vector<WqlCondition> &comparisons)
        : lex_(lex), comparisons_(comparisons) {}

    // Tokens left after a complete expression are an error: a = 1 b = 2 stops with t_ at b.
    std::optional<WqlNode> parse(std::string &error) {
        t_ = lex_.next();
        std::optional<WqlNode> n = any_of();
        if (n && !t_.empty())
            fail("expected AND, OR or the end");
        if (!error_.empty()) {
            error = error_;
            return std::nullopt;
        }
        return n;
    }

   private:
    // The first message wins, so the fault nearest its cause is reported, not what outer levels
    // add while unwinding.
    std::optional<WqlNode> fail(const std::string &what) {
        if (error_.empty())
            error_ = what;
        return std::nullopt;
    }

    // Operands joined by `keyword` under one node of `kind`.
    template <typename Next>
    std::optional<WqlNode> joined(const char *keyword, WqlNode::Kind kind, Next next) {
        std::optional<WqlNode> first = (this->*next)();
        // A lone operand is passed up unwrapped, so a joined node has at least two operands. Each
        // operand parser starts with t_ on its first token and, on success, leaves t_ on the one
        // after it.
        if (!first || !iequals(t_, keyword))
            return first;
        WqlNode n;
        n.kind = kind;
        n.operands.push_back(std::move(*first));
        while (iequals(t_, keyword)) {
            t_ = lex_.next();
            std::optional<WqlNode> more = (this->*next)();
            if (!more)
                return std::nullopt;
            n.operands.push_back(std::move(*more));
        }
        return n;
    }
    // OR takes whole AND chains as operands, so AND binds tighter: a = 1 or b = 2 and c = 3
    // becomes any_of(a, all_of(b, c)).
    std::optional<WqlNode> any_of() {
        return joined("or", WqlNode::Kind::any_of, &WhereParser::all_of);
    }
    std::optional<WqlNode> all_of() {
        return joined("and", WqlNode::Kind::all_of, &WhereParser::unary);
    }

    // NOT applies to the next unary only: not a = 1 and b = 2 negates just the first comparison.
    // Each parenthesis, NOT and comparison takes one level, so a comparison inside 63 parentheses
    // is accepted and one inside 64 is refused. The limit also bounds the recursion of holds over
    // the parsed tree.
    std::optional<WqlNode> unary() {
        // Nesting is bounded, so that hostile queries can't exhaust the stack.
        if (++depth_ > kMaxDepth)
            return fail("the query nests too deeply");
        std::optional<WqlNode> n;
        if (iequals(t_, "not")) {
            t_ = lex_.next();
            if (std::optional<WqlNode> operand = unary()) {
                n.emplace();
                n->kind = WqlNode::Kind::negation;
                n->operands.push_back(std::move(*operand));
            }
        } else if (t_ == "(") {
            t_ = lex_.next();
            n = any_of();
            if (n && t_ != ")")
                n = fail("expected )");
            else if (n)
                t_ = lex_.next();
        } else {
            n = comparison();
        }
        --depth_;
        return n;
    }

    std::optional<WqlNode> comparison() {
        WqlCondition c;
        c.property = t_;
        if (!is_identifier(c.property))
            return fail("expected a property name");
        c.op = lex_.next();
        if (c.op != "=" && c.op != "<>" && c.op != "!=" && c.op != "<" && c.op != "<=" &&
            c.op != ">" && c.op != ">=") {
            return fail("expected a comparison");
        }
        std::string lit = lex_.next();
        double d = 0;
        // Quotes are tested first, so 'true' and '5' stay text, while bare true and 5 become a
        // boolean and a number.
        if (lit.size() >= 2 && (lit[0] == '\'' || lit[0] == '"')) {
            c.kind = WqlCondition::Kind::text;
            c.literal = lit.substr(1, lit.size() - 2);
        } else if (iequals(lit, "true") || iequals(lit, "false")) {
            c.kind = WqlCondition::Kind::boolean;
            c.literal = iequals(lit, "true") ? "TRUE" : "FALSE";
        } else if (iequals(lit, "null")) {
            c.kind = WqlCondition::Kind::null;
        } else if (as_number(lit, d)) {
            c.kind = WqlCondition::Kind::number;
            c.literal = lit;
        } else {
            return fail("expected a literal");
        }
        WqlNode n;
        // An index, not a pointer, stays valid while the list grows and when the finished query is
        // moved.
        n.comparison = comparisons_.size();
        comparisons_.push_back(std::move(c));
        t_ = lex_.next();
        return n;
    }

    static constexpr int kMaxDepth = 64;
    WqlLexer &lex_;
    std::vector<WqlCondition> &comparisons_;
    // The one token of lookahead: read from the lexer but not yet consumed.
    std::string t_;
    std::string error_;
    int depth_ = 0;
};

// Logic is two-valued. With no value for a, both a = 1 and a <> 1 are false, yet not a = 1 is
// true.
bool holds(const WqlQuery &q, const WqlNode &n,
           const std::function<std::optional<std::string>(const std::string &)> &value_of) {
    switch (n.kind) {
        case WqlNode::Kind::comparison: {
            const WqlCondition &c = q.where[n.comparison];
            return wql_matches(c, value_of(c.property));
        }
        case WqlNode::Kind::all_of:
            for (const WqlNode &o : n.operands) {
                if (!holds(q, o, value_of))
                    return false;
            }
            return true;
        case WqlNode::Kind::any_of:
            for (const WqlNode &o : n.operands) {
                if (holds(q, o, value_of))
                    return true;
            }
            return false;
        case WqlNode::Kind::negation:
            return !holds(q, n.operands.front(), value_of);
    }
    return false;
}

}  // namespace

std::optional<WqlQuery> parse_wql(std::string_view text, std::string &error) {
    WqlLexer lex(text);
    WqlQuery q;
    auto fail = [&](const std::string &what) {
        error = what;
        return std::nullopt;
    };
    if (!iequals(lex.next(), "select"))
        return fail("a query starts with SELECT");
    std::string t = lex.next();
    // For * the select list stays empty.
    if (t == "*") {
        t = lex.next();
    } else {
        while (true) {
            if (!is_identifier(t))
                return fail("expected a property name");
            q.select.push_back(t);
            t = lex.next();
            if (t != ",")
                break;
            t = lex.next();
        }
    }
    if (!iequals(t, "from"))
        return fail("expected FROM");
    q.from = lex.next();
    if (!is_identifier(q.from))
        return fail("expected a class name");
    // Without a WHERE clause the filter stays unset, which wql_holds takes as a match.
    t = lex.next();
    if (t.empty())
        return q;
    if (!iequals(t, "where"))
        return fail("expected WHERE");
    WhereParser where(lex, q.where);
    q.filter = where.parse(error);
    if (!q.filter)
        return std::nullopt;
    return q;
}

// Expects an operator that WhereParser accepts, since the last return treats whatever remains as
// >=. A missing value satisfies only = NULL; against NULL, the ordering operators are false.
bool wql_matches(const WqlCondition &c, const std::optional<std::string> &value) {
    bool equal_op = c.op == "=";
    bool not_equal_op = c.op == "<>" || c.op == "!=";
    if (c.kind == WqlCondition::Kind::null) {
        if (equal_op)
            return !value;
        if (not_equal_op)
            return value.has_value();
        return false;
    }
    if (!value)
        return false;
    int cmp = 0;
    double a = 0, b = 0;
    // Numbers compare by value, so 9 < 10 holds although "9" sorts after "10" as text. A property
    // value that doesn't read as a number falls through to the text comparison below.
    if (c.kind == WqlCondition::Kind::number && as_number(*value, a) && as_number(c.literal, b)) {
        cmp = a < b ? -1 : a > b ? 1 : 0;
    } else if (c.kind == WqlCondition::Kind::boolean) {
        // Here 1 means only "different"; booleans have no order, so <, <=, > and >= don't match.
        cmp = iequals(*value, c.literal) ? 0 : 1;
        if (!equal_op && !not_equal_op)
            return false;
    } else {
        cmp = value->compare(c.literal);
        cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    }
    if (equal_op)
        return cmp == 0;
    if (not_equal_op)
        return cmp != 0;
    if (c.op == "<")
        return cmp < 0;
    if (c.op == "<=")
        return cmp <= 0;
    if (c.op == ">")
        return cmp > 0;
    return cmp >= 0;
}

bool wql_holds(const WqlQuery &q,
               const std::function<std::optional<std::string>(const std::string &)> &value_of) {
    return !q.filter || holds(q, *q.filter, value_of);
}

}  // namespace xcu::cimom
