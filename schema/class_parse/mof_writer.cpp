// The MOF text of one class, read from its CIM-XML in document order.
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

#include "mof_scan.h"
#include "xcu/c_guard.h"
#include "xcuschema/class_parse.h"

namespace xcu::schema {

namespace {

// The element at lt ("<" ...) has a name beginning with name, in any case.
bool tag_is(const char *lt, std::string_view name) {
    // The comparison covers only name.size() characters, so a name also matches longer tags:
    // "VALUE" matches <VALUE.ARRAY and <VALUE.NULL. Callers therefore test the longer names first.
    // lt must not be null.
    return strncasecmp(lt + 1, name.data(), name.size()) == 0;
}

// One class's scan. Every step returns the position of the next tag to look
// at, or null at the end of the text; a failure also sets failed_.
class ClassScan {
   public:
    explicit ClassScan(std::string &out) : out_(out) {}

    // Writes the parts in the order MOF wants them: class qualifiers, name, superclass, members,
    // closing brace. The text goes straight into out_, so a false result can leave part of a class
    // there for the caller to cut off.
    bool run(const char *class_name, const char *xml, int &association) {
        const char *head = std::strstr(xml, "<CLASS NAME=");
        if (head == nullptr) {
            return false;
        }
        const char *gt = std::strchr(head, '>');
        if (gt == nullptr) {
            return false;
        }
        // The match before gt is "<CLASS NAME=", so gt[-1] lies inside the text. A self-closing
        // class has no children; the tags behind it belong to something else and are not read as
        // qualifiers or members.
        const bool empty_class = gt[-1] == '/';
        const char *q = find_tag_start(gt);
        if (!empty_class) {
            q = qualifier_list(q, &association);
        }
        out_.append("class ").append(class_name);
        if (std::strstr(xml, "SUPERCLASS=") != nullptr) {
            char super[XCU_ATTR_LEN];
            const long n = read_super_class(xml, super, sizeof super);
            // n is the full length of the name, not the copied one, so a name of sizeof super
            // characters or more is refused instead of being written cut.
            if (n < 0 || static_cast<size_t>(n) >= sizeof super) {
                return false;
            }
            out_.append(" : ").append(super);
        }
        out_.append(" {\n");
        // After a failed qualifier list q is null and failed_ is set; members() then returns false
        // without looking at q.
        if (!empty_class && !members(q)) {
            return false;
        }
        out_.append("};\n\n");
        return !failed_;
    }

   private:
    // Both buffers start zeroed, so an attribute that the tag lacks reads as an empty string.
    struct Attributes {
        char first[XCU_ATTR_LEN] = {};
        char second[XCU_ATTR_LEN] = {};
        const char *end = nullptr;  // the start tag's ">"
        bool self_closing = false;
    };

    // The two attributes of the start tag at lt; false for a tag that does
    // not end or a value that does not fit.
    bool attributes(const char *lt, const char *name1, const char *name2, Attributes &a) {
        const AttributeRead r = read_attributes(lt + 1, name1, a.first, sizeof a.first, name2,
                                                a.second, sizeof a.second);
        // The end is the zero byte when the ">" or a quote is missing. A shortened value is
        // refused too, since it would name a different type or member.
        if (*r.end == '\0' || r.cut) {
            return fail();
        }
        a.end = r.end;
        a.self_closing = r.end[-1] == '/';
        return true;
    }

    // Returns false so that a bool step can return it directly; pointer steps call it and return
    // null. The flag tells a null after an error from a null at the end of the text.
    bool fail() {
        failed_ = true;
        return false;
    }

    // Closing tags are passed over, but for the end of the class.
    static const char *skip_closing(const char *q) {
        // </CLASS stays in place because members() takes it as the sign that the class is
        // complete.
        while (q != nullptr && q[1] == '/' && !tag_is(q, "/CLASS")) {
            q = find_tag_start(q + 1);
        }
        return q;
    }

    // The qualifiers in front of a class, member or parameter.
    const char *qualifier_list(const char *q, int *association) {
        // Without a qualifier nothing is written, not even empty brackets, and q goes back
        // unchanged.
        if (q == nullptr || !tag_is(q, "QUALIFIER")) {
            return q;
        }
        out_.push_back('[');
        bool first = true;
        // A boolean Key with the value TRUE and a uint32 MaxLen with 64 come out as
        // [Key(TRUE),\nMaxLen(64)]. The comma goes in front of each qualifier but the first, so
        // none trails.
        while (q != nullptr && tag_is(q, "QUALIFIER")) {
            if (!first) {
                out_.append(",\n");
            }
            first = false;
            // qualifier() can stop on </VALUE>; passing over it and </QUALIFIER> brings the next
            // qualifier, if there is one, under the loop's test.
            q = skip_closing(qualifier(q, association));
            if (failed_) {
                return nullptr;
            }
        }
        out_.append("]\n");
        return q;
    }

    const char *qualifier(const char *q, int *association) {
        Attributes a;
        if (!attributes(q, "NAME", "TYPE", a)) {
            return nullptr;
        }
        // Only run() passes a pointer here, for the qualifiers of the class itself. Members and
        // parameters pass null, so their qualifiers cannot mark the class.
        if (association != nullptr && strncasecmp(a.first, "Association", 11) == 0) {
            *association = 1;
        }
        out_.append(a.first);
        const char *v = find_tag_start(a.end);
        // A self-closing qualifier is written as its bare name. The next tag is then not its value
        // and must be left for the caller.
        if (a.self_closing || v == nullptr) {
            return v;
        }
        const bool quoted = check_quot(a.second) == 1;
        // The two longer names are tested before "VALUE", which would match them as well.
        if (tag_is(v, "VALUE.ARRAY")) {
            return value_array(v, quoted);
        }
        if (tag_is(v, "VALUE.NULL")) {
            out_.append("(NULL)");
            return find_tag_start(v + 1);
        }
        if (tag_is(v, "VALUE")) {
            out_.push_back('(');
            v = value(v, quoted);
            out_.push_back(')');
        }
        return v;
    }

    // The text between <VALUE> and the next "<".
    const char *value(const char *v, bool quoted) {
        const char *gt = std::strchr(v, '>');
        if (gt == nullptr) {
            fail();
            return nullptr;
        }
        if (quoted) {
            out_.push_back('"');
        }
        const char *next = find_tag_start(gt);
        // <VALUE/> has no text and may be the last tag, so next may be null here. It yields "" for
        // a string type and nothing for other types.
        if (gt[-1] != '/') {
            // An open value with no "<" behind it means the text was cut off, so its length cannot
            // be known.
            if (next == nullptr) {
                fail();
                return nullptr;
            }
            // In <VALUE>64</VALUE> the ">" is at 6 and the next "<" at 9, which gives 9 - 6 - 1 =
            // 2 characters.
            append_escaped(out_, gt + 1, static_cast<size_t>(next - gt - 1), quoted);
        }
        if (quoted) {
            out_.push_back('"');
        }
        return next;
    }

    // Writes a list in braces: the strings a and b with a null between them become {"a",NULL,"b"}.
    // Returns the tag behind </VALUE.ARRAY>.
    const char *value_array(const char *v, bool quoted) {
        const char *gt = std::strchr(v, '>');
        if (gt == nullptr) {
            fail();
            return nullptr;
        }
        out_.push_back('{');
        const char *p = find_tag_start(gt);
        bool first = true;
        // gt does not move, so this test only decides whether the loop is entered: a self-closing
        // array gives {}. Otherwise the loop ends at </VALUE.ARRAY> or by failing when the text
        // runs out.
        while (gt[-1] != '/') {
            if (p == nullptr) {
                fail();
                return nullptr;
            }
            if (p[1] == '/') {
                if (tag_is(p, "/VALUE.ARRAY")) {
                    p = find_tag_start(p + 1);
                    break;
                }
                p = find_tag_start(p + 1);
                continue;
            }
            const bool null_value = tag_is(p, "VALUE.NULL");
            // An unknown tag inside the array is passed over without a comma, so it leaves no gap
            // in the list.
            if (!null_value && !tag_is(p, "VALUE")) {
                p = find_tag_start(p + 1);
                continue;
            }
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            if (null_value) {
                out_.append("NULL");
                p = find_tag_start(p + 1);
            } else {
                p = value(p, quoted);
                if (failed_) {
                    return nullptr;
                }
            }
        }
        out_.push_back('}');
        return p;
    }

    // Passes over the element at p up to its closing tag.
    const char *skip_element(const char *p, std::string_view closing) {
        // Nesting is not counted: the first tag that begins with closing ends the element. The
        // search starts at p + 1 because find_tag_start() would return p itself.
        for (p = find_tag_start(p + 1); p != nullptr; p = find_tag_start(p + 1)) {
            if (tag_is(p, closing)) {
                return find_tag_start(p + 1);
            }
        }
        fail();
        return nullptr;
    }

    // A property's default value is not carried into the MOF.
    const char *skip_default(const char *p) {
        if (p == nullptr) {
            return p;
        }
        if (tag_is(p, "VALUE.ARRAY")) {
            return skip_element(p, "/VALUE.ARRAY");
        }
        if (tag_is(p, "VALUE.NULL")) {
            return find_tag_start(p + 1);
        }
        if (tag_is(p, "VALUE")) {
            const char *gt = std::strchr(p, '>');
            // A self-closing value has no closing tag, and a search for one would run on into a
            // later member.
            if (gt != nullptr && gt[-1] == '/') {
                return find_tag_start(gt);
            }
            return skip_element(p, "/VALUE");
        }
        return p;
    }

    // Qualifiers, then the type (or reference class), separator and name.
    const char *declaration(const char *q, const char *type_attr, const char *separator,
                            const char *suffix) {
        Attributes a;
        if (!attributes(q, "NAME", type_attr, a)) {
            return nullptr;
        }
        const char *p = find_tag_start(a.end);
        // The tags behind a self-closing declaration are its siblings; reading qualifiers there
        // would take those of something else.
        if (!a.self_closing) {
            p = qualifier_list(p, nullptr);
            if (failed_) {
                return nullptr;
            }
        }
        // The type was read into second and the name into first, so they are written in reverse:
        // uint16 and Load with the suffix "[]" give "uint16 Load[]".
        out_.append(a.second).append(separator).append(a.first).append(suffix);
        return p;
    }

    const char *property(const char *q, const char *type_attr, const char *separator,
                         const char *suffix) {
        const char *p = declaration(q, type_attr, separator, suffix);
        if (failed_) {
            return nullptr;
        }
        out_.append(";\n\n");
        // p is the tag behind the qualifiers, the place where a default value stands. Any other
        // tag is returned as it is, for members() to handle.
        return skip_default(p);
    }

    // Writes the declaration with its parameters, such as "uint32 Reset(uint16 Mode,\nstring
    // Reason);". Any tag that is not a parameter ends the list, so a method without parameters
    // gets "()".
    const char *method(const char *q) {
        const char *p = declaration(q, "TYPE", " ", "(");
        if (failed_) {
            return nullptr;
        }
        while (p != nullptr) {
            // "PARAMETER" is a prefix of the other three names, so it must be tested last;
            // otherwise arrays and references would be declared as plain parameters.
            if (tag_is(p, "PARAMETER.REFARRAY")) {
                p = declaration(p, "REFERENCECLASS", " REF ", "[]");
            } else if (tag_is(p, "PARAMETER.REFERENCE")) {
                p = declaration(p, "REFERENCECLASS", " REF ", "");
            } else if (tag_is(p, "PARAMETER.ARRAY")) {
                p = declaration(p, "TYPE", " ", "[]");
            } else if (tag_is(p, "PARAMETER")) {
                p = declaration(p, "TYPE", " ", "");
            } else {
                break;
            }
            if (failed_) {
                return nullptr;
            }
            p = skip_closing(p);
            // The comma is written only once the next parameter is in sight, so none is left
            // before the closing bracket. The prefix test covers all four kinds of parameter.
            if (p != nullptr && tag_is(p, "PARAMETER")) {
                out_.append(",\n");
            }
        }
        out_.append(");\n\n");
        return p;
    }

    // Walks the members up to </CLASS and is true only when that tag is reached. Text that ends
    // earlier is a failure even if every member so far was complete.
    bool members(const char *q) {
        while (!failed_) {
            if (q == nullptr) {
                return fail();
            }
            if (q[1] == '/') {
                if (tag_is(q, "/CLASS")) {
                    return true;
                }
                q = find_tag_start(q + 1);
            } else if (tag_is(q, "PROPERTY.ARRAY")) {
                // The array and reference forms come before the plain "PROPERTY", which would
                // match them too.
                q = property(q, "TYPE", " ", "[]");
            } else if (tag_is(q, "PROPERTY.REFERENCE")) {
                q = property(q, "REFERENCECLASS", " REF ", "");
            } else if (tag_is(q, "PROPERTY")) {
                q = property(q, "TYPE", " ", "");
            } else if (tag_is(q, "METHOD")) {
                q = method(q);
            } else {
                // Only the unknown tag itself is passed over; its children are looked at next.
                q = find_tag_start(q + 1);
            }
        }
        return false;
    }

    std::string &out_;
    // Never reset, so one ClassScan serves one class.
    bool failed_ = false;
};

}  // namespace

bool append_class_mof(std::string &out, const char *class_name, const char *class_xml,
                      int &association) {
    association = 0;
    // The old length is kept so that a failure removes this class's partial text and leaves what
    // out held before.
    const size_t start = out.size();
    ClassScan scan(out);
    if (!scan.run(class_name, class_xml, association)) {
        out.resize(start);
        return false;
    }
    return true;
}

// Appends one registration stanza. A nonzero association gives the type "association instance
// method", zero gives "instance method".
void append_reg_entry(std::string &out, const char *ns, const char *class_name, int association) {
    out.append("[").append(class_name).append("]\n");
    out.append("   provider: ZAVXPT\n");
    out.append("   location: xcupassthru\n");
    out.append("   type: ")
        .append(association != 0 ? "association " : "")
        .append("instance method\n");
    out.append("   group: xcupassthru\n");
    out.append("   namespace: ").append(ns).append("\n");
}

}  // namespace xcu::schema

extern "C" void write_class_head(FILE *mof, const char *class_name) {
    if (mof == nullptr || class_name == nullptr) {
        return;
    }
    std::fprintf(mof, "// %s\n", class_name);
}

extern "C" int write_class_mof(FILE *mof, const char *class_name, const char *class_xml,
                               int *association) {
    if (mof == nullptr || class_name == nullptr || class_xml == nullptr) {
        return -1;
    }
    return xcu::c_guard(-1, [&] {
        std::string text;
        int assoc = 0;
        const bool ok = xcu::schema::append_class_mof(text, class_name, class_xml, assoc);
        // The flag is handed out before the result is tested, so the caller's variable is also set
        // when the class fails to parse.
        if (association != nullptr) {
            *association = assoc;
        }
        if (!ok) {
            return -1;
        }
        // The whole class is built in memory first, so a class that fails to parse writes nothing
        // to mof. A short write counts as failure.
        return std::fwrite(text.data(), 1, text.size(), mof) == text.size() ? 0 : -1;
    });
}

extern "C" int write_mof_file(FILE *mof, const char *class_name, const char *class_xml,
                              int *association) {
    // The comment line is written before the class is parsed and does not depend on the outcome.
    write_class_head(mof, class_name);
    return write_class_mof(mof, class_name, class_xml, association);
}

extern "C" int write_reg_file(FILE *reg, const char *ns, const char *class_name, int association) {
    if (reg == nullptr || ns == nullptr || class_name == nullptr) {
        return 0;
    }
    xcu::c_guard([&] {
        std::string text;
        xcu::schema::append_reg_entry(text, ns, class_name, association);
        std::fwrite(text.data(), 1, text.size(), reg);
    });
    return 0;
}
