/*
 * Parses MOF text into a MofDocument of qualifier declarations, classes and instances. Parser
 * works by recursive descent with a single token of lookahead: cur_ is the next token not yet
 * used, and parsing a construct leaves cur_ on the token behind it. Initializers are first read as
 * raw literals and only then converted, since the type may come from a declaration or from the
 * literals themselves. Included sources get a nested Parser that writes into the same document.
 * Errors are thrown as MofError, and declarations finished before one stay in the document.
 */
#include "cimom/mof_parser.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace xcu::cimom {

namespace {

// One literal of an initializer as the lexer decoded it; identifiers stand for
// true, false and null.
struct Literal {
    TokenKind kind = TokenKind::end;
    std::string text;
    bool negative = false;
};

// An initializer before a type is applied to it. present tells a missing initializer from an empty
// array: both have no items, but the first lets a boolean qualifier take its implied TRUE, while
// the second is a value of its own.
struct RawValue {
    bool present = false;
    bool array = false;
    std::vector<Literal> items;  // a scalar has one item
};

struct StandardQualifier {
    std::string_view name;
    CimType type;
    bool array;
};

// Types of the DSP0004 standard qualifiers, used when a MOF source uses them
// without declaring them (as converted XCU classes do).
constexpr std::array<StandardQualifier, 46> kStandardQualifiers{{
    {"Abstract", CimType::boolean, false},
    {"Aggregate", CimType::boolean, false},
    {"Aggregation", CimType::boolean, false},
    {"ArrayType", CimType::string, false},
    {"Association", CimType::boolean, false},
    {"BitMap", CimType::string, true},
    {"BitValues", CimType::string, true},
    {"ClassConstraint", CimType::string, true},
    {"Composition", CimType::boolean, false},
    {"Counter", CimType::boolean, false},
    {"Deprecated", CimType::string, true},
    {"Description", CimType::string, false},
    {"DisplayName", CimType::string, false},
    {"EmbeddedInstance", CimType::string, false},
    {"EmbeddedObject", CimType::boolean, false},
    {"Exception", CimType::boolean, false},
    {"Experimental", CimType::boolean, false},
    {"Gauge", CimType::boolean, false},
    {"In", CimType::boolean, false},
    {"Indication", CimType::boolean, false},
    {"Key", CimType::boolean, false},
    {"MappingStrings", CimType::string, true},
    {"Max", CimType::uint32, false},
    {"MaxLen", CimType::uint32, false},
    {"MaxValue", CimType::sint64, false},
    {"MethodConstraint", CimType::string, true},
    {"Min", CimType::uint32, false},
    {"MinLen", CimType::uint32, false},
    {"MinValue", CimType::sint64, false},
    {"ModelCorrespondence", CimType::string, true},
    {"Octetstring", CimType::boolean, false},
    {"Out", CimType::boolean, false},
    {"Override", CimType::string, false},
    {"Propagated", CimType::string, false},
    {"PUnit", CimType::string, false},
    {"Read", CimType::boolean, false},
    {"Required", CimType::boolean, false},
    {"Static", CimType::boolean, false},
    {"Terminal", CimType::boolean, false},
    {"UMLPackagePath", CimType::string, false},
    {"Units", CimType::string, false},
    {"ValueMap", CimType::string, true},
    {"Values", CimType::string, true},
    {"Version", CimType::string, false},
    {"Weak", CimType::boolean, false},
    {"Write", CimType::boolean, false},
}};

// Keywords reach the parser as ordinary identifiers and are recognized only where the grammar asks
// for them, so a property may itself be called class or instance.
bool is_keyword(const Token &t, std::string_view word) {
    return t.kind == TokenKind::identifier && iequals(t.text, word);
}

bool is_punct(const Token &t, char c) { return t.kind == TokenKind::punct && t.text[0] == c; }

// Checks whether an integer literal lies in the range of type. The lexer has already reduced the
// text to decimal and limited it to 64 bits, or to the long long range if negative, so the
// conversions below can't overflow. A type that isn't an integer gives false.
bool fits_integer(const Literal &lit, CimType type) {
    if (lit.kind != TokenKind::integer)
        return false;
    errno = 0;
    if (lit.negative) {
        long long v = std::strtoll(lit.text.c_str(), nullptr, 10);
        // v is below zero here, so only lower bounds count and the unsigned types fall to default:
        // -129 is refused for sint8 and -1 for uint8.
        switch (type) {
            case CimType::sint8:
                return v >= -128;
            case CimType::sint16:
                return v >= -32768;
            case CimType::sint32:
                return v >= std::numeric_limits<int>::min();
            case CimType::sint64:
                return true;
            default:
                return false;
        }
    }
    unsigned long long v = std::strtoull(lit.text.c_str(), nullptr, 10);
    // Without a minus sign only upper bounds count: 200 fits uint8 but not sint8, whose limit is
    // 127.
    switch (type) {
        case CimType::uint8:
            return v <= 0xFFu;
        case CimType::uint16:
            return v <= 0xFFFFu;
        case CimType::uint32:
            return v <= 0xFFFFFFFFu;
        case CimType::uint64:
            return true;
        case CimType::sint8:
            return v <= 127u;
        case CimType::sint16:
            return v <= 32767u;
        case CimType::sint32:
            return v <= 0x7FFFFFFFu;
        case CimType::sint64:
            return v <= static_cast<unsigned long long>(std::numeric_limits<long long>::max());
        default:
            return false;
    }
}

// A CIM datetime: yyyymmddhhmmss.mmmmmmsutc or the interval form ddddddddhhmmss.mmmmmm:000.
bool is_datetime(std::string_view s) {
    // Position 14 holds the dot and position 21 the sign or colon; the other 23 must each be a
    // digit or an asterisk. In 20240131120000.000000+060 these two are the dot behind the seconds
    // and the plus.
    if (s.size() != 25 || s[14] != '.')
        return false;
    for (size_t i = 0; i < 25; ++i) {
        if (i == 14 || i == 21)
            continue;
        if ((s[i] < '0' || s[i] > '9') && s[i] != '*')
            return false;
    }
    return s[21] == '+' || s[21] == '-' || s[21] == ':';
}

// Gives the text to store for a literal of the given type, or nothing when its kind or range
// doesn't suit, which convert turns into an error. Booleans become TRUE or FALSE however they were
// spelled. Integers are decimal already, so 0x10 is stored as 16.
std::optional<std::string> literal_text(const Literal &lit, CimType type) {
    switch (type) {
        case CimType::boolean:
            if (lit.kind == TokenKind::identifier && iequals(lit.text, "true"))
                return "TRUE";
            if (lit.kind == TokenKind::identifier && iequals(lit.text, "false"))
                return "FALSE";
            return std::nullopt;
        case CimType::real32:
        case CimType::real64:
            if (lit.kind == TokenKind::real || lit.kind == TokenKind::integer)
                return lit.text;
            return std::nullopt;
        case CimType::string:
            if (lit.kind == TokenKind::string)
                return lit.text;
            return std::nullopt;
        case CimType::char16:
            if ((lit.kind == TokenKind::character || lit.kind == TokenKind::string) &&
                !lit.text.empty()) {
                return lit.text;
            }
            return std::nullopt;
        case CimType::datetime:
            if (lit.kind == TokenKind::string && is_datetime(lit.text))
                return lit.text;
            return std::nullopt;
        case CimType::reference:
            if (lit.kind == TokenKind::string || lit.kind == TokenKind::alias)
                return lit.text;
            return std::nullopt;
        default:
            if (fits_integer(lit, type))
                return lit.text;
            return std::nullopt;
    }
}

// null is an identifier token, so a quoted "null" is an ordinary string value.
bool is_null_literal(const Literal &lit) {
    return lit.kind == TokenKind::identifier && iequals(lit.text, "null");
}

// Chooses a type for a qualifier that has no declaration. The first string, character, number,
// true or false decides and the loop ends there: 5 gives uint32, 4294967296 gives uint64, -5 gives
// sint32 and a quoted text gives string.
CimType infer_type(const RawValue &raw) {
    for (const auto &lit : raw.items) {
        switch (lit.kind) {
            case TokenKind::string:
                return CimType::string;
            case TokenKind::character:
                return CimType::char16;
            case TokenKind::real:
                return CimType::real64;
            case TokenKind::integer: {
                if (lit.negative)
                    return fits_integer(lit, CimType::sint32) ? CimType::sint32 : CimType::sint64;
                return fits_integer(lit, CimType::uint32) ? CimType::uint32 : CimType::uint64;
            }
            case TokenKind::identifier:
                if (!is_null_literal(lit))
                    return CimType::boolean;
                break;
            default:
                break;
        }
    }
    // Reached, among other cases, with no initializer at all, which lets parse_qualifier read a
    // bare undeclared name as a boolean that is TRUE.
    return CimType::boolean;
}

// Holds the state for one source, its lexer and its current token. The document, the resolver and
// the known declarations are shared with the nested parsers of includes and must outlive them.
class Parser {
   public:
    // Reads the first token at once, so cur_ is valid before parse() runs and a lexer error can
    // already be thrown from here.
    Parser(std::string_view text, const std::string &source, const IncludeResolver &resolver,
           MofDocument &doc, const std::map<std::string, QualifierDecl> *known, int depth)
        : lex_(text, source), resolver_(resolver), doc_(doc), known_(known), depth_(depth) {
        advance();
    }

    void parse() {
        while (cur_.kind != TokenKind::end) {
            if (doc_.classes.size() + doc_.instances.size() + doc_.qualifier_decls.size() >
                kMofMaxDeclarations) {
                fail("too many declarations");
            }
            if (is_punct(cur_, '#')) {
                parse_pragma();
                continue;
            }
            if (is_keyword(cur_, "qualifier")) {
                parse_qualifier_decl();
                continue;
            }
            // Qualifiers stand before the keyword, so they are read before it is known whether a
            // class or an instance follows. Only a class keeps them.
            std::vector<Qualifier> quals = parse_qualifier_list();
            if (is_keyword(cur_, "class")) {
                parse_class(std::move(quals));
            } else if (is_keyword(cur_, "instance")) {
                parse_instance();
            } else {
                fail("expected a class, instance or qualifier declaration");
            }
        }
    }

   private:
    [[noreturn]] void fail(const std::string &what) const {
        throw MofError(lex_.source(), cur_.line, what);
    }

    void advance() { cur_ = lex_.next(); }

    void expect_punct(char c) {
        if (!is_punct(cur_, c))
            fail(std::string("expected '") + c + "'");
        advance();
    }

    std::string expect_identifier(const char *what) {
        if (cur_.kind != TokenKind::identifier)
            fail(std::string("expected ") + what);
        std::string name = cur_.text;
        advance();
        return name;
    }

    void expect_keyword(std::string_view word) {
        if (!is_keyword(cur_, word))
            fail("expected " + std::string(word));
        advance();
    }

    void parse_pragma() {
        advance();
        expect_keyword("pragma");
        std::string name = expect_identifier("a pragma name");
        expect_punct('(');
        if (cur_.kind != TokenKind::string)
            fail("expected a string");
        std::string arg = cur_.text;
        advance();
        expect_punct(')');
        // Only include changes what is loaded; the namespace comes from the
        // repository folder, and locale and the rest do not matter here.
        if (iequals(name, "include"))
            include(arg);
    }

    // depth_ is 0 for the source given to parse_mof and grows by one with each level. This limit
    // is what stops a source that keeps including itself, since nothing here remembers which
    // sources were already read.
    void include(const std::string &name) {
        if (depth_ + 1 > kMofMaxIncludeDepth)
            fail("includes nested too deeply");
        std::optional<IncludedSource> inc;
        if (resolver_)
            inc = resolver_(lex_.source(), name);
        if (!inc)
            fail("can't include " + name);
        // The lexer works on a view of inc->text, so inc must live until parse() returns. The
        // included declarations are added before the rest of the outer source is parsed, so its
        // qualifiers can already use them.
        Parser nested(inc->text, inc->source, resolver_, doc_, known_, depth_ + 1);
        nested.parse();
    }

    // Searches in order of precedence: declarations of this document from the newest back, then
    // the known ones from the caller, then the standard table. A redeclared qualifier therefore
    // takes effect for what follows it. The result is a copy, so later additions to the document
    // can't invalidate it.
    std::optional<QualifierDecl> lookup_decl(const std::string &name) const {
        for (auto it = doc_.qualifier_decls.rbegin(); it != doc_.qualifier_decls.rend(); ++it) {
            if (iequals(it->name, name))
                return *it;
        }
        if (known_) {
            auto it = known_->find(to_lower(name));
            if (it != known_->end())
                return it->second;
        }
        for (const auto &sq : kStandardQualifiers) {
            if (iequals(sq.name, name)) {
                QualifierDecl d;
                d.name = std::string(sq.name);
                d.type = sq.type;
                d.array = sq.array;
                return d;
            }
        }
        return std::nullopt;
    }

    // Reads one literal and moves past it. Names other than true, false and null are refused, so
    // later code may take an identifier literal that isn't null for a boolean.
    Literal parse_constant() {
        Literal lit;
        lit.kind = cur_.kind;
        lit.text = cur_.text;
        lit.negative = cur_.negative;
        switch (cur_.kind) {
            case TokenKind::string:
                advance();
                while (cur_.kind == TokenKind::string) {  // adjacent strings are joined
                    lit.text += cur_.text;
                    advance();
                }
                return lit;
            case TokenKind::integer:
            case TokenKind::real:
            case TokenKind::character:
            case TokenKind::alias:
                advance();
                return lit;
            case TokenKind::identifier:
                if (is_keyword(cur_, "true") || is_keyword(cur_, "false") ||
                    is_keyword(cur_, "null")) {
                    advance();
                    return lit;
                }
                break;
            default:
                break;
        }
        fail("expected a value");
    }

    // Accepts a single value or a list in braces. {} gives an array without items, while a
    // trailing comma is an error because a constant must follow each comma.
    RawValue parse_initializer() {
        RawValue raw;
        raw.present = true;
        if (is_punct(cur_, '{')) {
            raw.array = true;
            advance();
            if (!is_punct(cur_, '}')) {
                raw.items.push_back(parse_constant());
                while (is_punct(cur_, ',')) {
                    advance();
                    raw.items.push_back(parse_constant());
                }
            }
            expect_punct('}');
        } else {
            raw.items.push_back(parse_constant());
        }
        return raw;
    }

    // Converts an initializer to the declared type; an array declaration takes a
    // single value as a one-element array.
    CimValue convert(const RawValue &raw, CimType type, bool array, const std::string &what) {
        CimValue v;
        if (!raw.present)
            return v;
        // A bare null gives the null value for scalars and arrays alike, since CimValue starts out
        // null. A null inside braces goes on to the errors below.
        if (!raw.array && raw.items.size() == 1 && is_null_literal(raw.items[0]))
            return v;
        if (raw.array && !array)
            fail("array value for the scalar " + what);
        // From here the value isn't null, even without items: {} for an array type gives an empty
        // array.
        v.null = false;
        v.array = array;
        for (const auto &lit : raw.items) {
            if (is_null_literal(lit))
                fail("null inside the array value of " + what);
            std::optional<std::string> text = literal_text(lit, type);
            if (!text)
                fail("value does not fit the type of " + what);
            v.items.push_back(std::move(*text));
        }
        return v;
    }

    // Changes only the flags that are named, so q keeps its declared or default flavors for the
    // rest. ToInstance is accepted without effect. Finding no identifier is no error here; the
    // caller checks the token that follows.
    void parse_flavors(Qualifier &q) {
        // Flavors follow a colon, separated by blanks, up to the next comma or bracket.
        while (cur_.kind == TokenKind::identifier) {
            if (is_keyword(cur_, "EnableOverride")) {
                q.overridable = true;
            } else if (is_keyword(cur_, "DisableOverride")) {
                q.overridable = false;
            } else if (is_keyword(cur_, "ToSubclass")) {
                q.tosubclass = true;
            } else if (is_keyword(cur_, "Restricted")) {
                q.tosubclass = false;
            } else if (is_keyword(cur_, "Translatable")) {
                q.translatable = true;
            } else if (!is_keyword(cur_, "ToInstance")) {
                fail("unknown flavor " + cur_.text);
            }
            advance();
        }
    }

    Qualifier parse_qualifier() {
        Qualifier q;
        q.name = expect_identifier("a qualifier name");
        RawValue raw;
        if (is_punct(cur_, '(')) {
            advance();
            raw = parse_initializer();
            expect_punct(')');
        } else if (is_punct(cur_, '{')) {
            raw = parse_initializer();
        }
        // Must come before the conversion, because a declaration supplies the type. With MaxLen
        // taken from the standard table, a quoted value for it is refused, whereas an undeclared
        // name takes the type its literal suggests.
        std::optional<QualifierDecl> decl = lookup_decl(q.name);
        CimType type = decl ? decl->type : infer_type(raw);
        bool array = decl ? decl->array : raw.array;
        if (decl) {
            q.name = decl->name;
            q.overridable = decl->overridable;
            q.tosubclass = decl->tosubclass;
            q.translatable = decl->translatable;
        }
        q.type = type;
        // A boolean qualifier counts as TRUE merely by being named, so [Key] and [Key(true)] give
        // the same value. Other types without a value stay null.
        if (!raw.present && type == CimType::boolean) {
            q.value = CimValue::scalar("TRUE");
        } else {
            q.value = convert(raw, type, array, "qualifier " + q.name);
        }
        // Flavors are read last so that they override those taken from the declaration.
        if (is_punct(cur_, ':')) {
            advance();
            parse_flavors(q);
        }
        return q;
    }

    // Returns an empty list when no bracket opens. An opened list needs at least one qualifier, so
    // [] is an error.
    std::vector<Qualifier> parse_qualifier_list() {
        std::vector<Qualifier> quals;
        if (!is_punct(cur_, '['))
            return quals;
        advance();
        while (true) {
            Qualifier q = parse_qualifier();
            if (find_qualifier(quals, q.name))
                fail("qualifier " + q.name + " given twice");
            quals.push_back(std::move(q));
            if (is_punct(cur_, ',')) {
                advance();
                continue;
            }
            expect_punct(']');
            return quals;
        }
    }

    CimType expect_type() {
        if (cur_.kind != TokenKind::identifier)
            fail("expected a type");
        std::optional<CimType> t = cim_type_from_name(cur_.text);
        if (!t)
            fail("unknown type " + cur_.text);
        advance();
        return *t;
    }

    // Optional array suffix "[]" or "[n]"; returns whether it was there.
    bool parse_array_suffix(std::optional<unsigned> &size) {
        if (!is_punct(cur_, '['))
            return false;
        advance();
        if (cur_.kind == TokenKind::integer) {
            // Builds a literal without a sign to reuse the uint32 range test, which guarantees
            // that the cast below loses nothing. An empty pair of brackets leaves size unset.
            if (cur_.negative ||
                !fits_integer({TokenKind::integer, cur_.text, false}, CimType::uint32)) {
                fail("bad array size");
            }
            size = static_cast<unsigned>(std::strtoul(cur_.text.c_str(), nullptr, 10));
            advance();
        }
        expect_punct(']');
        return true;
    }

    // Reads a declaration such as Qualifier Foo : string = null, Scope(any), Flavor(ToSubclass);
    // where the default value and the flavor list may be left out but the scope list may not. It
    // joins the document only when complete, and from then on lookup_decl finds it for the
    // qualifiers that follow.
    void parse_qualifier_decl() {
        advance();
        QualifierDecl d;
        d.name = expect_identifier("a qualifier name");
        expect_punct(':');
        d.type = expect_type();
        std::optional<unsigned> size;
        d.array = parse_array_suffix(size);
        if (is_punct(cur_, '=')) {
            advance();
            d.default_value = convert(parse_initializer(), d.type, d.array, "qualifier " + d.name);
        }
        expect_punct(',');
        expect_keyword("scope");
        expect_punct('(');
        d.scopes.push_back(expect_identifier("a scope"));
        while (is_punct(cur_, ',')) {
            advance();
            d.scopes.push_back(expect_identifier("a scope"));
        }
        expect_punct(')');
        if (is_punct(cur_, ',')) {
            advance();
            expect_keyword("flavor");
            expect_punct('(');
            // A scratch qualifier that lets parse_flavors serve here as well; its defaults stand
            // for flavors that aren't named. Unlike behind a single qualifier, commas may separate
            // the flavors here.
            Qualifier flavors;
            while (true) {
                parse_flavors(flavors);
                if (!is_punct(cur_, ','))
                    break;
                advance();
            }
            d.overridable = flavors.overridable;
            d.tosubclass = flavors.tosubclass;
            d.translatable = flavors.translatable;
            expect_punct(')');
        }
        expect_punct(';');
        doc_.qualifier_decls.push_back(std::move(d));
    }

    // The first word is either a type or, when ref follows, a class name. It is therefore read as
    // a plain identifier and looked up as a type only after ref is ruled out.
    Parameter parse_parameter() {
        Parameter p;
        p.qualifiers = parse_qualifier_list();
        std::string type_name = expect_identifier("a parameter type");
        if (is_keyword(cur_, "ref")) {
            advance();
            p.type = CimType::reference;
            p.reference_class = type_name;
        } else {
            std::optional<CimType> t = cim_type_from_name(type_name);
            if (!t)
                fail("unknown type " + type_name);
            p.type = *t;
        }
        p.name = expect_identifier("a parameter name");
        p.array = parse_array_suffix(p.array_size);
        if (is_punct(cur_, '=')) {  // default values of parameters carry no meaning here
            advance();
            // Must still be parsed so that cur_ reaches the comma or parenthesis behind it. The
            // result is dropped without a type check.
            parse_initializer();
        }
        return p;
    }

    // Reads one member of a class, whose kind shows only gradually: ref behind the first word
    // makes it a reference, an opening parenthesis behind the name makes it a method, and what
    // remains is a plain property.
    void parse_feature(CimClass &cls) {
        std::vector<Qualifier> quals = parse_qualifier_list();
        std::string type_name = expect_identifier("a property or method");
        if (is_keyword(cur_, "ref")) {
            advance();
            Property p;
            p.qualifiers = std::move(quals);
            p.type = CimType::reference;
            p.reference_class = type_name;
            p.name = expect_identifier("a reference name");
            if (is_punct(cur_, '=')) {
                advance();
                p.default_value =
                    convert(parse_initializer(), CimType::reference, false, "reference " + p.name);
                // Separates an explicit null from no default at all, since default_value is null
                // in both cases.
                p.default_given = true;
            }
            expect_punct(';');
            add_property(cls, std::move(p));
            return;
        }
        std::optional<CimType> t = cim_type_from_name(type_name);
        if (!t)
            fail("unknown type " + type_name);
        std::string name = expect_identifier("a property or method name");
        if (is_punct(cur_, '(')) {
            advance();
            Method m;
            m.name = name;
            m.return_type = *t;
            m.qualifiers = std::move(quals);
            if (!is_punct(cur_, ')')) {
                m.parameters.push_back(parse_parameter());
                while (is_punct(cur_, ',')) {
                    advance();
                    m.parameters.push_back(parse_parameter());
                }
            }
            expect_punct(')');
            expect_punct(';');
            for (size_t i = 0; i < m.parameters.size(); ++i) {
                for (size_t j = 0; j < i; ++j) {
                    if (iequals(m.parameters[i].name, m.parameters[j].name))
                        fail("parameter given twice");
                }
            }
            // Properties and methods share one set of names within a class; add_property makes the
            // same test from the other side.
            if (cls.find_method(m.name) || cls.find_property(m.name))
                fail("member " + m.name + " given twice");
            cls.methods.push_back(std::move(m));
            return;
        }
        Property p;
        p.name = name;
        p.type = *t;
        p.qualifiers = std::move(quals);
        p.array = parse_array_suffix(p.array_size);
        if (is_punct(cur_, '=')) {
            advance();
            p.default_value = convert(parse_initializer(), p.type, p.array, "property " + p.name);
            p.default_given = true;
        }
        expect_punct(';');
        add_property(cls, std::move(p));
    }

    void add_property(CimClass &cls, Property p) {
        if (cls.find_property(p.name) || cls.find_method(p.name))
            fail("member " + p.name + " given twice");
        cls.properties.push_back(std::move(p));
    }

    void parse_class(std::vector<Qualifier> quals) {
        advance();
        CimClass cls;
        cls.name = expect_identifier("a class name");
        cls.qualifiers = std::move(quals);
        if (is_keyword(cur_, "as")) {
            advance();
            if (cur_.kind != TokenKind::alias)
                fail("expected an alias");
            advance();
        }
        if (is_punct(cur_, ':')) {
            advance();
            cls.superclass = expect_identifier("a superclass name");
            // Catches only the direct case. Whether the superclass exists isn't tested while
            // parsing, so it may be declared later or in another source.
            if (iequals(cls.superclass, cls.name))
                fail("class " + cls.name + " is its own superclass");
        }
        expect_punct('{');
        while (!is_punct(cur_, '}')) {
            // Gives a source that ends inside the braces a message with the class name, where
            // parse_feature would only miss an identifier.
            if (cur_.kind == TokenKind::end)
                fail("unterminated class " + cls.name);
            parse_feature(cls);
        }
        advance();
        expect_punct(';');
        doc_.classes.push_back(std::move(cls));
    }

    // Reads an instance without looking up its class, so the class need not be declared yet.
    // Values aren't checked against property types and are stored in the form their literals have.
    void parse_instance() {
        advance();
        expect_keyword("of");
        MofInstance inst;
        inst.class_name = expect_identifier("a class name");
        if (is_keyword(cur_, "as")) {
            advance();
            if (cur_.kind != TokenKind::alias)
                fail("expected an alias");
            advance();
        }
        expect_punct('{');
        while (!is_punct(cur_, '}')) {
            if (cur_.kind == TokenKind::end)
                fail("unterminated instance");
            // Read only to get past them; the qualifiers of an instance's properties aren't kept.
            parse_qualifier_list();
            std::string name = expect_identifier("a property name");
            expect_punct('=');
            RawValue raw = parse_initializer();
            expect_punct(';');
            CimValue v;
            // A lone null leaves v null, as it starts out. {} becomes an empty array that isn't
            // null.
            if (!(raw.items.size() == 1 && !raw.array && is_null_literal(raw.items[0]))) {
                v.null = false;
                v.array = raw.array;
                for (const auto &lit : raw.items) {
                    if (is_null_literal(lit))
                        fail("null inside an array value");
                    if (lit.kind == TokenKind::identifier) {
                        // parse_constant lets only true, false and null through as identifiers,
                        // and null was refused above, so what isn't true is false here.
                        v.items.push_back(iequals(lit.text, "true") ? "TRUE" : "FALSE");
                    } else {
                        v.items.push_back(lit.text);
                    }
                }
            }
            for (const auto &[n, _] : inst.properties) {
                if (iequals(n, name))
                    fail("property " + name + " given twice");
            }
            inst.properties.emplace_back(std::move(name), std::move(v));
        }
        advance();
        expect_punct(';');
        doc_.instances.push_back(std::move(inst));
    }

    MofLexer lex_;
    const IncludeResolver &resolver_;
    MofDocument &doc_;
    // May be null. Otherwise it holds the caller's declarations, which must be keyed by lower-case
    // name for lookup_decl to find them.
    const std::map<std::string, QualifierDecl> *known_;
    int depth_;
    Token cur_;
};

}  // namespace

// Adds to doc and doesn't clear it, so several sources can be parsed into one document, with later
// ones using the qualifiers declared by earlier ones.
void parse_mof(std::string_view text, const std::string &source, const IncludeResolver &resolver,
               MofDocument &doc, const std::map<std::string, QualifierDecl> *known) {
    Parser p(text, source, resolver, doc, known, 0);
    p.parse();
}

}  // namespace xcu::cimom
