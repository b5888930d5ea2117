// The pull reader of answers: the IMETHODRESPONSE forms that large answers
// take (instances, named instances, objects with their paths, instance
// names and paths, references to instances), read in one pass over the
// text, without a tree. Every other form,
// and anything doubtful, it leaves to the DOM decoder, which reads every
// answer and gives every fault; so that both read alike, the objects are made
// with the calls of the DOM reader, and what it accepts the same way.
#include "internal.h"
#include "pull_parser.h"

#include "xcunative/objects.h"

namespace xcu::cimxml::detail {

namespace {

using Token = PullParser::Token;
using Attribute = PullParser::Attribute;

// Thrown where the document goes to the DOM decoder.
struct Unread {};
[[noreturn]] void unread() { throw Unread{}; }

class AnswerReader {
   public:
    AnswerReader(std::string_view xml, const DecodeOptions &options)
        : p_(xml, options.limits.max_depth),
          limits_(options.limits),
          ns_(options.default_namespace) {}

    void read(Response &rsp);

   private:
    void open(std::string_view name) {
        if (p_.next_tag() != Token::Open || !same_bytes(p_.name(), name))
            unread();
    }
    // The name of the next child element, or an empty view at the end of
    // the element it is in.
    std::string_view child() {
        const Token t = p_.next_tag();
        if (t == Token::Close)
            return {};
        if (t != Token::Open)
            unread();
        return p_.name();
    }
    void close() {
        if (p_.next_tag() != Token::Close)
            unread();
    }
    // The attributes of the element just opened named as in names (nullptr
    // when absent). The DOM reader finds attributes without regard to case,
    // the first of a name winning: any other spelling, and a name given
    // twice, leave the answer to it.
    template <std::size_t N>
    std::array<const Attribute *, N> attributes(const std::array<std::string_view, N> &names) {
        std::array<const Attribute *, N> found{};
        for (const Attribute &a : p_.attributes())
            for (std::size_t i = 0; i < N; ++i) {
                if (a.name.size() != names[i].size())
                    continue;
                if (same_bytes(a.name, names[i])) {
                    if (found[i] != nullptr)
                        unread();
                    found[i] = &a;
                    break;
                }
                if (same_name(a.name, names[i]))
                    unread();
            }
        return found;
    }
    template <std::size_t N>
    std::array<const Attribute *, N> required(const std::array<std::string_view, N> &names) {
        const std::array<const Attribute *, N> found = attributes(names);
        for (const Attribute *a : found)
            if (a == nullptr)
                unread();
        return found;
    }
    // a's value, unescaped into buf.
    const char *value(const Attribute *a, std::string &buf) {
        buf.clear();
        if (!a->escaped)
            buf.assign(a->raw);
        else if (!unescape(a->raw, buf))
            unread();
        return buf.c_str();
    }
    // The text of the element just opened, up to its end, unescaped into
    // buf (which keeps it terminated, as read_simple wants it).
    std::string_view text(std::string &buf) {
        buf.clear();
        Token t = p_.next();
        if (t == Token::Text) {
            if (!p_.escaped())
                buf.assign(p_.raw());
            else if (!unescape(p_.raw(), buf))
                unread();
            t = p_.next();
        }
        if (t != Token::Close || buf.size() > limits_.max_value_bytes)
            unread();
        return buf;
    }

    void item(std::string_view name, Response &rsp);
    // The path element name, just opened, as Reader::path reads the
    // instance paths.
    Owned<CMPIObjectPath> path(std::string_view name);
    Owned<CMPIObjectPath> reference();
    std::string local_namespace();
    Owned<CMPIObjectPath> instance_path();
    Owned<CMPIObjectPath> local_instance_path();
    Owned<CMPIObjectPath> instance_name(const std::string &ns, const std::string &host);
    // The KEYVALUE or VALUE.REFERENCE element, just opened, as key name.
    void key(CMPIObjectPath *op, const char *name, std::string_view element);
    Owned<CMPIInstance> instance(const CMPIObjectPath *path);
    void property(CMPIInstance *inst, PropertyForm form);
    void reference_property(CMPIInstance *inst, const Attribute *name, const Attribute *origin);
    OwnedData value_array(CMPIType type);
    // The array of the values read, which are then dropped.
    OwnedData built(CMPIType type);

    PullParser p_;
    const Limits &limits_;
    const std::string &ns_;
    // Names and values on their way into objects, terminated; kept from one
    // to the next so that they are rarely allocated.
    std::string class_, name_, type_, value_type_, origin_, value_;
    std::vector<OwnedData> values_;
};

void AnswerReader::read(Response &rsp) {
    open("CIM");
    for (const Attribute *v : attributes<2>({"CIMVERSION", "DTDVERSION"}))
        if (v != nullptr && !version_supported(value(v, value_), "2."))
            unread();
    open("MESSAGE");
    const auto [id, protocol] = attributes<2>({"ID", "PROTOCOLVERSION"});
    if (id == nullptr || (protocol != nullptr && !version_supported(value(protocol, value_), "1.")))
        unread();
    rsp.id = value(id, value_);
    open("SIMPLERSP");
    open("IMETHODRESPONSE");
    rsp.method = value(required<1>({"NAME"})[0], value_);
    rsp.kind = CallKind::Intrinsic;
    rsp.out_params.reset(native_new_CMPIArgs(nullptr));
    if (!rsp.out_params)
        fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
    for (std::string_view c = child(); !c.empty(); c = child()) {
        if (!same_bytes(c, "IRETURNVALUE"))
            unread();
        for (std::string_view i = child(); !i.empty(); i = child()) item(i, rsp);
    }
    close();  // SIMPLERSP
    close();  // MESSAGE
    close();  // CIM
    if (p_.next() != Token::End)
        unread();
}

void AnswerReader::item(std::string_view name, Response &rsp) {
    if (same_bytes(name, "VALUE.NAMEDINSTANCE") || same_bytes(name, "VALUE.OBJECTWITHPATH")) {
        const std::string_view first = child();
        if (same_bytes(first, "INSTANCE")) {
            rsp.items.push_back(instance_data(instance(nullptr)));
        } else {
            const Owned<CMPIObjectPath> op = path(first);
            open("INSTANCE");
            rsp.items.push_back(instance_data(instance(op.get())));
        }
    } else if (same_bytes(name, "INSTANCE")) {
        rsp.items.push_back(instance_data(instance(nullptr)));
        return;
    } else if (same_bytes(name, "INSTANCENAME")) {
        rsp.items.push_back(ref_data(instance_name(ns_, {})));
        return;
    } else if (same_bytes(name, "OBJECTPATH")) {
        rsp.items.push_back(ref_data(path(child())));
    } else if (same_bytes(name, "CLASSNAME")) {
        const char *cls = value(required<1>({"NAME"})[0], class_);
        rsp.items.push_back(
            ref_data(own(native_new_CMPIObjectPath(ns_.c_str(), cls, nullptr), "a path")));
    } else {
        unread();
    }
    close();
}

Owned<CMPIObjectPath> AnswerReader::path(std::string_view name) {
    if (same_bytes(name, "INSTANCENAME"))
        return instance_name(ns_, {});
    if (same_bytes(name, "INSTANCEPATH"))
        return instance_path();
    if (same_bytes(name, "LOCALINSTANCEPATH"))
        return local_instance_path();
    unread();
}

// VALUE.REFERENCE, just opened: exactly one path.
Owned<CMPIObjectPath> AnswerReader::reference() {
    Owned<CMPIObjectPath> op = path(child());
    close();
    return op;
}

// LOCALNAMESPACEPATH, just opened.
std::string AnswerReader::local_namespace() {
    std::string ns;
    for (std::string_view n = child(); !n.empty(); n = child()) {
        if (!same_bytes(n, "NAMESPACE"))
            unread();
        append_namespace(ns, value(required<1>({"NAME"})[0], name_));
        close();
    }
    return ns;
}

Owned<CMPIObjectPath> AnswerReader::instance_path() {
    open("NAMESPACEPATH");
    open("HOST");
    const std::string host(text(value_));
    open("LOCALNAMESPACEPATH");
    const std::string ns = local_namespace();
    close();  // NAMESPACEPATH
    open("INSTANCENAME");
    Owned<CMPIObjectPath> op = instance_name(ns, host);
    close();  // INSTANCEPATH
    return op;
}

Owned<CMPIObjectPath> AnswerReader::local_instance_path() {
    open("LOCALNAMESPACEPATH");
    const std::string ns = local_namespace();
    open("INSTANCENAME");
    Owned<CMPIObjectPath> op = instance_name(ns, {});
    close();  // LOCALINSTANCEPATH
    return op;
}

Owned<CMPIObjectPath> AnswerReader::instance_name(const std::string &ns, const std::string &host) {
    const char *cls = value(required<1>({"CLASSNAME"})[0], class_);
    Owned<CMPIObjectPath> op = own(native_new_CMPIObjectPath(ns.c_str(), cls, nullptr), "a path");
    if (!host.empty())
        op->ft->setHostname(op.get(), host.c_str());
    auto is_key = [](std::string_view e) {
        return same_bytes(e, "KEYVALUE") || same_bytes(e, "VALUE.REFERENCE");
    };
    std::string_view c = child();
    if (is_key(c)) {
        key(op.get(), kUnnamedKey, c);
        close();
        return op;
    }
    for (; !c.empty(); c = child()) {
        if (!same_bytes(c, "KEYBINDING"))
            unread();
        const char *name = value(required<1>({"NAME"})[0], name_);
        const std::string_view v = child();
        if (!is_key(v))
            unread();
        key(op.get(), name, v);
        close();  // KEYBINDING
    }
    return op;
}

void AnswerReader::key(CMPIObjectPath *op, const char *name, std::string_view element) {
    if (same_bytes(element, "VALUE.REFERENCE")) {
        // A copy: the keys of the path read next reuse the buffers.
        const std::string kept(name);
        const OwnedData d = ref_data(reference());
        add_key(op, name == kUnnamedKey ? kUnnamedKey : kept.c_str(), &d.get().value, d.get().type);
        return;
    }
    const auto [type, value_type] = attributes<2>({"TYPE", "VALUETYPE"});
    const char *t = type ? value(type, type_) : nullptr;
    const char *vt = value_type ? value(value_type, value_type_) : nullptr;
    const Incoming in = key_value(text(value_), t, vt);
    add_key(op, name, in.ptr(), in.type);
}

Owned<CMPIInstance> AnswerReader::instance(const CMPIObjectPath *path) {
    const Attribute *cls = required<1>({"CLASSNAME"})[0];
    Owned<CMPIObjectPath> own_path;
    if (path == nullptr) {
        own_path =
            own(native_new_CMPIObjectPath(ns_.c_str(), value(cls, class_), nullptr), "a path");
        path = own_path.get();
    }
    Owned<CMPIInstance> inst =
        own(native_new_CMPIInstance(const_cast<CMPIObjectPath *>(path), nullptr), "an instance");
    for (std::string_view c = child(); !c.empty(); c = child()) {
        if (same_bytes(c, "PROPERTY"))
            property(inst.get(), PropertyForm::Scalar);
        else if (same_bytes(c, "PROPERTY.ARRAY"))
            property(inst.get(), PropertyForm::Array);
        else if (same_bytes(c, "PROPERTY.REFERENCE"))
            property(inst.get(), PropertyForm::Reference);
        else
            unread();  // QUALIFIER too, which may mark embedded objects
    }
    return inst;
}

void AnswerReader::property(CMPIInstance *inst, PropertyForm form) {
    const auto [n, t, o, embedded] =
        attributes<4>({"NAME", "TYPE", "CLASSORIGIN", "EmbeddedObject"});
    if (n == nullptr || embedded != nullptr)
        unread();
    if (form == PropertyForm::Reference)
        return reference_property(inst, n, o);
    const bool is_array = form == PropertyForm::Array;
    const char *name = value(n, name_);
    const char *origin = o ? value(o, origin_) : nullptr;
    const CMPIType type =
        type_named(is_array ? "PROPERTY.ARRAY" : "PROPERTY", t ? value(t, type_) : nullptr);
    if (type == CMPI_instance)
        unread();
    const std::string_view c = child();
    if (c.empty()) {
        set_property(inst, name, origin, nullptr, absent_type(type, is_array));
        return;
    }
    if (!is_array && same_bytes(c, "VALUE")) {
        const std::string_view v = text(value_);
        const Incoming in = read_simple(v, simple_type(v, type, Untyped::Guess));
        set_property(inst, name, origin, in.ptr(), in.type);
    } else if (is_array && same_bytes(c, "VALUE.ARRAY")) {
        const OwnedData d = value_array(type);
        set_property(inst, name, origin, &d.get().value, d.get().type);
    } else {
        unread();
    }
    close();
}

// Its TYPE is not read: the DOM reader gives references their own.
void AnswerReader::reference_property(CMPIInstance *inst, const Attribute *n, const Attribute *o) {
    // Copies: the keys of the path read next reuse the buffers.
    const std::string name(value(n, name_));
    const std::string origin(o ? value(o, origin_) : "");
    const char *origin_or_none = o ? origin.c_str() : nullptr;
    const std::string_view c = child();
    if (c.empty()) {
        set_property(inst, name.c_str(), origin_or_none, nullptr, absent_type(CMPI_ref, false));
        return;
    }
    if (!same_bytes(c, "VALUE.REFERENCE"))
        unread();
    const OwnedData d = ref_data(reference());
    set_property(inst, name.c_str(), origin_or_none, &d.get().value, d.get().type);
    close();
}

OwnedData AnswerReader::value_array(CMPIType type) {
    values_.clear();
    auto item = [&](std::string_view name) {
        if (!same_bytes(name, "VALUE") && !same_bytes(name, "VALUE.NULL"))
            unread();
        return same_bytes(name, "VALUE");
    };
    if (type != CMPI_null) {
        for (std::string_view c = child(); !c.empty(); c = child()) {
            if (item(c)) {
                const std::string_view v = text(value_);
                values_.push_back(parse_simple(v, simple_type(v, type, Untyped::Guess)));
            } else {
                values_.push_back(null_data(type));
                close();
            }
        }
        return built(type);
    }
    // Without a declared type the items' texts decide it, before any is read.
    std::vector<std::optional<std::string>> texts;
    CMPIType guessed = CMPI_null;
    for (std::string_view c = child(); !c.empty(); c = child()) {
        if (item(c)) {
            texts.emplace_back(text(value_));
            guessed = fold_guess(guessed, guess_type(*texts.back()));
        } else {
            texts.emplace_back();
            close();
        }
    }
    if (guessed == CMPI_null)
        guessed = CMPI_string;
    for (const std::optional<std::string> &v : texts)
        values_.push_back(v ? parse_simple(*v, simple_type(*v, guessed, Untyped::Guess))
                            : null_data(guessed));
    return built(guessed);
}

OwnedData AnswerReader::built(CMPIType type) {
    OwnedData d = array_data(values_, type);
    values_.clear();
    return d;
}

}  // namespace

bool read_answer(std::string_view xml, Response &out, const DecodeOptions &options) {
    try {
        bound(xml, options.limits, "");
        Response rsp;
        AnswerReader(xml, options).read(rsp);
        out = std::move(rsp);
        return true;
    } catch (const Unread &) {
    } catch (const xcu::native::Failure &) {
        // A fault of the answer, which the DOM decoder reports as it finds it.
    }
    return false;
}

}  // namespace xcu::cimxml::detail
