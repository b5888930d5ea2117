/*
 * Loads instance declarations from MOF trees, selects them by namespace and class, and turns them
 * into CMPI object paths and instances through the broker. Path and instance building both hand
 * textual values to Converter, which types each one by its declared property and passes it to a
 * callback that sets it as a key or a property. A value that is itself a reference leads back into
 * parse_path, so the two recurse through nested paths. After construction the repository is only
 * read. path_identity goes the other way and reduces a finished path to comparable text.
 */
#include "instance_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "cimom/cmpi_type.h"
#include "xcunative/support.h"

namespace xcu::testbed::xcucim {

namespace {

using xcu::native::Owned;
using xcu::native::text_of;

using xcu::cimom::CimClass;
using xcu::cimom::CimType;
using xcu::cimom::CimValue;
using xcu::cimom::cmpi_type;
using xcu::cimom::iequals;
using xcu::cimom::MofInstance;
using xcu::cimom::Property;
using xcu::cimom::to_lower;

bool key_property(const Property &p) { return xcu::cimom::qualifier_true(p.qualifiers, "Key"); }

}  // namespace

InstanceStore::InstanceStore(const std::string &roots) {
    std::stringstream list(roots);
    std::string root;
    // Empty parts are skipped, so "a::b" loads a and then b, and an empty list leaves the store
    // without instances.
    while (std::getline(list, root, ':')) {
        if (!root.empty())
            repo_.load_tree(root);
    }
}

std::vector<const MofInstance *> InstanceStore::of_class(const std::string &ns,
                                                         const std::string &cls) const {
    // The result points into repo_ and copies nothing, so the pointers are good only as long as
    // this store lives.
    std::vector<const MofInstance *> out;
    for (const auto &inst : repo_.instances(ns)) {
        if (cls.empty() || repo_.is_a(ns, inst.class_name, cls))
            out.push_back(&inst);
    }
    return out;
}

namespace {

// Turns the textual values of declarations into typed CMPI values. It keeps references to the
// store and the namespace, so both must outlive it; the callers below use it as a local only.
class Converter {
   public:
    Converter(const InstanceStore &store, const CMPIBroker *mb, const std::string &ns)
        : store_(store), mb_(mb), ns_(ns) {}

    // Sets value v of property p (scalar or array) through set(value, type); false when it does not
    // fit.
    template <typename Set>
    bool put(const Property &p, const CimValue &v, Set set) {
        // The element type; the array flag is added only when the value is handed to set, because
        // newArray and setElementAt want the plain type.
        CMPIType t = cmpi_type(p.type);
        if (v.null) {
            set(nullptr, p.array ? CMPIType(t | CMPI_ARRAY) : t);
            return true;
        }
        if (!p.array) {
            // A scalar property takes exactly one item; an empty list or a second item counts as a
            // value that does not fit.
            if (v.items.size() != 1)
                return false;
            CMPIValue value{};
            // A copy, because scalar changes the type to CMPI_ref for a reference, and set and
            // release must both see that changed type.
            CMPIType type = t;
            if (!scalar(p, v.items[0], value, type))
                return false;
            set(&value, type);
            // Whatever scalar created through the broker is released as soon as set returns, so a
            // callback must not keep the pointer it was given.
            release(value, type);
            return true;
        }
        CMPIArray *arr = mb_->eft->newArray(mb_, CMPICount(v.items.size()), t, nullptr);
        if (!arr)
            return false;
        bool ok = true;
        // The first item that does not convert ends the loop; set is then not called, so a
        // half-filled array never reaches the object.
        for (size_t i = 0; i < v.items.size() && ok; ++i) {
            CMPIValue value{};
            CMPIType type = t;
            ok = scalar(p, v.items[i], value, type);
            if (ok) {
                arr->ft->setElementAt(arr, CMPICount(i), &value, type);
                release(value, type);
            }
        }
        if (ok) {
            CMPIValue av{};
            av.array = arr;
            set(&av, CMPIType(t | CMPI_ARRAY));
        }
        // Released on both outcomes: after set has used it, or unused when an item failed.
        arr->ft->release(arr);
        return ok;
    }

   private:
    bool scalar(const Property &p, const std::string &text, CMPIValue &out, CMPIType &type) {
        const char *s = text.c_str();
        char *end = nullptr;
        // strtoull and its relatives report overflow only through errno and never clear it, so an
        // old error would otherwise fail a good number.
        errno = 0;
        switch (p.type) {
            case CimType::string:
                out.string = mb_->eft->newString(mb_, s, nullptr);
                return out.string != nullptr;
            case CimType::boolean:
                out.boolean = iequals(text, "TRUE");
                return true;
            case CimType::char16:
                // Only the first byte is used. The cast through unsigned char keeps a byte such as
                // 0xE9 at 233 instead of letting it turn negative and widen to 0xFFE9.
                out.char16 = text.empty() ? 0 : CMPIChar16(static_cast<unsigned char>(text[0]));
                return true;
            case CimType::uint8:
                // Base 0 lets the prefix choose the base, here and in the other integer cases:
                // "16" and "0x10" both give 16, while "010" gives 8.
                out.uint8 = CMPIUint8(std::strtoull(s, &end, 0));
                break;
            case CimType::uint16:
                out.uint16 = CMPIUint16(std::strtoull(s, &end, 0));
                break;
            case CimType::uint32:
                out.uint32 = CMPIUint32(std::strtoull(s, &end, 0));
                break;
            case CimType::uint64:
                out.uint64 = CMPIUint64(std::strtoull(s, &end, 0));
                break;
            case CimType::sint8:
                out.sint8 = CMPISint8(std::strtoll(s, &end, 0));
                break;
            case CimType::sint16:
                out.sint16 = CMPISint16(std::strtoll(s, &end, 0));
                break;
            case CimType::sint32:
                out.sint32 = CMPISint32(std::strtoll(s, &end, 0));
                break;
            case CimType::sint64:
                out.sint64 = CMPISint64(std::strtoll(s, &end, 0));
                break;
            case CimType::real32:
                out.real32 = std::strtof(s, &end);
                break;
            case CimType::real64:
                out.real64 = std::strtod(s, &end);
                break;
            case CimType::datetime:
                out.dateTime = mb_->eft->newDateTimeFromChars(mb_, s, nullptr);
                return out.dateTime != nullptr;
            case CimType::reference:
                // Recursion into the store: a reference without a namespace of its own is resolved
                // in ns_.
                out.ref = store_.parse_path(mb_, ns_, text);
                type = CMPI_ref;
                return out.ref != nullptr;
        }
        // Reached by the numeric types only. The text must be consumed to its end: "12" passes,
        // "12x" stops before the x, and an empty text leaves end at s.
        return end != s && *end == '\0' && errno == 0;
    }

    // Frees just the kinds for which scalar obtains an object: strings, datetimes and paths.
    // Numbers, booleans and characters lie in the union itself and own nothing.
    static void release(CMPIValue &v, CMPIType t) {
        if (t == CMPI_string && v.string)
            v.string->ft->release(v.string);
        if (t == CMPI_dateTime && v.dateTime)
            v.dateTime->ft->release(v.dateTime);
        if (t == CMPI_ref && v.ref)
            v.ref->ft->release(v.ref);
    }

    const InstanceStore &store_;
    const CMPIBroker *mb_;
    const std::string &ns_;
};

// Splits "k1=v1,k2=\"v,2\"" at the commas outside quotes; values keep their quotes.
std::vector<std::pair<std::string, std::string>> split_keys(const std::string &text) {
    // For k1=v1,k2="v,2" the result is the pairs (k1, v1) and (k2, v,2): the enclosing quotes are
    // dropped, and the comma between them does not split.
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = text.substr(i, eq - i);
        size_t j = eq + 1;
        std::string value;
        if (j < text.size() && text[j] == '"') {
            ++j;
            while (j < text.size() && text[j] != '"') {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not end the value.
                if (text[j] == '\\' && j + 1 < text.size())
                    ++j;
                value += text[j++];
            }
            ++j;  // closing quote
        } else {
            while (j < text.size() && text[j] != ',') value += text[j++];
        }
        out.emplace_back(name, value);
        // Without a closing quote j stands one past the end here, hence the size test before
        // text[j]; the outer loop then ends.
        i = j < text.size() && text[j] == ',' ? j + 1 : j;
    }
    return out;
}

}  // namespace

CMPIObjectPath *InstanceStore::parse_path(const CMPIBroker *mb, const std::string &ns,
                                          const std::string &text) const {
    std::string rest = text;
    std::string path_ns = ns;
    const size_t dot = rest.find('.');
    const size_t colon = rest.find(':');
    // A colon separates a namespace only when it comes before the first dot. In
    // Job.InstanceID="a:b" the dot is at 3 and the colon later, so it belongs to the key's value
    // and ns stays in force.
    if (colon != std::string::npos && (dot == std::string::npos || colon < dot)) {
        path_ns = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    const size_t cut = rest.find('.');
    const std::string cls = rest.substr(0, cut);
    const CimClass *c = repo_.find_class(path_ns, cls);
    if (!c)
        return nullptr;
    CMPIObjectPath *op = mb->eft->newObjectPath(mb, path_ns.c_str(), c->name.c_str(), nullptr);
    // Text without a dot names a class alone and gives a path without keys.
    if (!op || cut == std::string::npos)
        return op;
    // Built with path_ns rather than ns, so references nested in the keys default to the namespace
    // this path named.
    Converter conv(*this, mb, path_ns);
    for (const auto &[name, value] : split_keys(rest.substr(cut + 1))) {
        const Property *p = c->find_property(name);
        // A key the class does not declare fails the whole path, just as an unfitting value does.
        // The key is added under the class's spelling of the name, not the text's.
        bool ok = p && conv.put(*p, CimValue::scalar(value), [&](const CMPIValue *v, CMPIType t) {
            op->ft->addKey(op, p->name.c_str(), v, t);
        });
        if (!ok) {
            op->ft->release(op);
            return nullptr;
        }
    }
    return op;
}

CMPIObjectPath *InstanceStore::path_of(const CMPIBroker *mb, const std::string &ns,
                                       const MofInstance &inst) const {
    const CimClass *c = repo_.find_class(ns, inst.class_name);
    if (!c)
        return nullptr;
    CMPIObjectPath *op = mb->eft->newObjectPath(mb, ns.c_str(), c->name.c_str(), nullptr);
    if (!op)
        return nullptr;
    Converter conv(*this, mb, ns);
    for (const auto &[name, value] : inst.properties) {
        const Property *p = c->find_property(name);
        // Only non-null properties that the class qualifies as Key enter the path; the rest are
        // left to instance_of.
        if (!p || !key_property(*p) || value.null)
            continue;
        if (!conv.put(*p, value, [&](const CMPIValue *v, CMPIType t) {
                op->ft->addKey(op, p->name.c_str(), v, t);
            })) {
            op->ft->release(op);
            return nullptr;
        }
    }
    return op;
}

CMPIInstance *InstanceStore::instance_of(const CMPIBroker *mb, const std::string &ns,
                                         const MofInstance &inst) const {
    const CimClass *c = repo_.find_class(ns, inst.class_name);
    CMPIObjectPath *op = path_of(mb, ns, inst);
    // path_of also returns null for an unknown class; testing c here as well lets the property
    // loop below use it without a further check.
    if (!c || !op) {
        if (op)
            op->ft->release(op);
        return nullptr;
    }
    CMPIInstance *out = mb->eft->newInstance(mb, op, nullptr);
    // The path was needed only to create the instance, so it is released before the result is
    // looked at, which covers failure too.
    op->ft->release(op);
    if (!out)
        return nullptr;
    Converter conv(*this, mb, ns);
    for (const auto &[name, value] : inst.properties) {
        const Property *p = c->find_property(name);
        if (!p)
            continue;
        // One value that does not fit gives up the whole instance, so a caller gets either a
        // complete object or null. Properties the class does not declare are passed over above.
        if (!conv.put(*p, value, [&](const CMPIValue *v, CMPIType t) {
                out->ft->setProperty(out, p->name.c_str(), v, t);
            })) {
            out->ft->release(out);
            return nullptr;
        }
    }
    return out;
}

std::string path_identity(const CMPIObjectPath *op) {
    if (!op)
        return "";
    Owned<CMPIString> cls(op->ft->getClassName(op, nullptr));
    // Class Foo with the keys B=2 and a="x" becomes "foo|a=x|b=2". Names are lowered but values
    // keep their case, and the namespace is not part of the text.
    std::string out = to_lower(text_of(cls.get()));
    std::vector<std::string> keys;
    const CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *key = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &key, nullptr);
        Owned<CMPIString> name(key);
        std::string k = to_lower(text_of(name.get())) + "=";
        if (d.state & CMPI_nullValue) {
            k += "null";
        } else if (d.type == CMPI_string) {
            k += text_of(d.value.string);
        } else if (d.type == CMPI_chars) {
            k += d.value.chars ? d.value.chars : "";
        } else if (d.type == CMPI_ref) {
            // The braces enclose the nested path, so its keys stay apart from those of the outer
            // one.
            k += "{" + path_identity(d.value.ref) + "}";
        } else if (d.type == CMPI_boolean) {
            k += d.value.boolean ? "TRUE" : "FALSE";
        } else if ((d.type & CMPI_SINT) == CMPI_SINT) {
            // The signed test must come before the unsigned one, because the signed type codes
            // contain the CMPI_UINT bit as well. The mixed conditional widens to 64 bits, so a 5
            // gives the same text whatever its width.
            k += std::to_string(d.type == CMPI_sint8    ? d.value.sint8
                                : d.type == CMPI_sint16 ? d.value.sint16
                                : d.type == CMPI_sint32 ? d.value.sint32
                                                        : d.value.sint64);
        } else if (d.type & CMPI_UINT) {
            k += std::to_string(d.type == CMPI_uint8    ? d.value.uint8
                                : d.type == CMPI_uint16 ? d.value.uint16
                                : d.type == CMPI_uint32 ? d.value.uint32
                                                        : d.value.uint64);
        }
        keys.push_back(std::move(k));
    }
    // Sorting makes the text independent of the order in which the keys were added.
    std::sort(keys.begin(), keys.end());
    for (const auto &k : keys) out += "|" + k;
    return out;
}

}  // namespace xcu::testbed::xcucim
