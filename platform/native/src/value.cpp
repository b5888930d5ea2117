// Owned values: deep copies of CMPIData, released with their owner.
#include "native_internal.hpp"

#include <cstring>

namespace xcunative {

namespace {

template <class T>
CMPIrc cloneInto(T *src, T *&dst) {
    if (src == nullptr) {
        dst = nullptr;
        return CMPI_RC_OK;
    }
    CMPIStatus st{CMPI_RC_OK, nullptr};
    T *c = src->ft->clone(src, &st);
    if (c == nullptr)
        return st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED;
    dst = c;
    return CMPI_RC_OK;
}

template <class T>
void releaseObj(T *p) noexcept {
    if (p)
        p->ft->release(p);
}

bool isOwnedType(CMPIType t) noexcept {
    if (t & CMPI_ARRAY)
        return true;
    switch (t) {
        case CMPI_instance:
        case CMPI_ref:
        case CMPI_args:
        case CMPI_filter:
        case CMPI_enumeration:
        case CMPI_string:
        case CMPI_dateTime:
            return true;
        default:
            return false;
    }
}

}  // namespace

CMPIValue readMember(const CMPIValue *v, CMPIType type) noexcept {
    CMPIValue out{};
    if (type & CMPI_ARRAY) {
        out.array = v->array;
        return out;
    }
    switch (type) {
        case CMPI_boolean:
            out.boolean = v->boolean;
            break;
        case CMPI_char16:
            out.char16 = v->char16;
            break;
        case CMPI_real32:
            out.real32 = v->real32;
            break;
        case CMPI_real64:
            out.real64 = v->real64;
            break;
        case CMPI_uint8:
            out.uint8 = v->uint8;
            break;
        case CMPI_uint16:
            out.uint16 = v->uint16;
            break;
        case CMPI_uint32:
            out.uint32 = v->uint32;
            break;
        case CMPI_uint64:
            out.uint64 = v->uint64;
            break;
        case CMPI_sint8:
            out.sint8 = v->sint8;
            break;
        case CMPI_sint16:
            out.sint16 = v->sint16;
            break;
        case CMPI_sint32:
            out.sint32 = v->sint32;
            break;
        case CMPI_sint64:
            out.sint64 = v->sint64;
            break;
        case CMPI_charsptr:
            out.dataPtr = v->dataPtr;
            break;
        default:
            out.inst = v->inst;
            break;  // every other code is one pointer
    }
    return out;
}

bool isKnownType(CMPIType t) noexcept {
    if (t & CMPI_ARRAY)
        return isKnownType(static_cast<CMPIType>(t & ~CMPI_ARRAY)) && t != CMPI_ARRAY;
    switch (t) {
        case CMPI_null:
        case CMPI_boolean:
        case CMPI_char16:
        case CMPI_real32:
        case CMPI_real64:
        case CMPI_uint8:
        case CMPI_uint16:
        case CMPI_uint32:
        case CMPI_uint64:
        case CMPI_sint8:
        case CMPI_sint16:
        case CMPI_sint32:
        case CMPI_sint64:
        case CMPI_instance:
        case CMPI_ref:
        case CMPI_args:
        case CMPI_filter:
        case CMPI_enumeration:
        case CMPI_string:
        case CMPI_chars:
        case CMPI_dateTime:
        case CMPI_ptr:
        case CMPI_charsptr:
            return true;
        default:
            return false;
    }
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

CMPIrc copyData(const CMPIData &src, CMPIData &dst) {
    CMPIData out{};
    out.type = src.type;
    out.state = src.state;
    if ((src.state & CMPI_nullValue) || !isOwnedType(src.type)) {
        if (!(src.state & CMPI_nullValue))
            out.value = readMember(&src.value, src.type);
        dst = out;
        return CMPI_RC_OK;
    }
    CMPIrc rc = CMPI_RC_OK;
    const CMPIValue &v = src.value;
    if (src.type & CMPI_ARRAY) {
        rc = cloneInto(v.array, out.value.array);
    } else {
        switch (src.type) {
            case CMPI_instance:
                rc = cloneInto(v.inst, out.value.inst);
                break;
            case CMPI_ref:
                rc = cloneInto(v.ref, out.value.ref);
                break;
            case CMPI_args:
                rc = cloneInto(v.args, out.value.args);
                break;
            case CMPI_filter:
                rc = cloneInto(v.filter, out.value.filter);
                break;
            case CMPI_enumeration:
                rc = cloneInto(v.Enum, out.value.Enum);
                break;
            case CMPI_string:
                rc = cloneInto(v.string, out.value.string);
                break;
            case CMPI_dateTime:
                rc = cloneInto(v.dateTime, out.value.dateTime);
                break;
            default:
                break;
        }
    }
    if (rc != CMPI_RC_OK)
        return rc;
    if (out.value.inst == nullptr)
        out.state |= CMPI_nullValue;
    dst = out;
    return CMPI_RC_OK;
}

void releaseData(CMPIData &d) noexcept {
    if ((d.state & CMPI_nullValue) || !isOwnedType(d.type)) {
        d.value = CMPIValue{};
        return;
    }
    if (d.type & CMPI_ARRAY) {
        releaseObj(d.value.array);
    } else {
        switch (d.type) {
            case CMPI_instance:
                releaseObj(d.value.inst);
                break;
            case CMPI_ref:
                releaseObj(d.value.ref);
                break;
            case CMPI_args:
                releaseObj(d.value.args);
                break;
            case CMPI_filter:
                releaseObj(d.value.filter);
                break;
            case CMPI_enumeration:
                releaseObj(d.value.Enum);
                break;
            case CMPI_string:
                releaseObj(d.value.string);
                break;
            case CMPI_dateTime:
                releaseObj(d.value.dateTime);
                break;
            default:
                break;
        }
    }
    d.value = CMPIValue{};
}

Value::Value() noexcept : Value(CMPI_null) {}

Value::Value(CMPIType nullType) noexcept : d_{} {
    d_.type = nullType;
    d_.state = CMPI_nullValue;
}

Value::Value(const Value &other) : d_{} {
    if (copyData(other.d_, d_) != CMPI_RC_OK) {
        d_.type = other.d_.type;
        d_.state = CMPI_nullValue | CMPI_badValue;
    }
}

Value::Value(Value &&other) noexcept : d_(other.d_) {
    other.d_ = CMPIData{};
    other.d_.state = CMPI_nullValue;
}

Value &Value::operator=(Value other) noexcept {
    std::swap(d_, other.d_);
    return *this;
}

Value::~Value() { releaseData(d_); }

Value Value::adopt(const CMPIData &data) noexcept {
    Value v;
    v.d_ = data;
    return v;
}

CMPIrc Value::assign(const CMPIData &data) {
    CMPIData copy{};
    CMPIrc rc = copyData(data, copy);
    if (rc != CMPI_RC_OK)
        return rc;
    releaseData(d_);
    d_ = copy;
    return CMPI_RC_OK;
}

CMPIrc Value::assign(const CMPIValue *value, CMPIType type, Chars chars) {
    if (!isKnownType(type))
        return CMPI_RC_ERR_INVALID_DATA_TYPE;
    if (type == CMPI_chars) {
        const char *s = nullptr;
        if (value)
            s = chars == Chars::Direct ? reinterpret_cast<const char *>(value) : value->chars;
        CMPIData d{};
        d.type = CMPI_string;
        if (s == nullptr) {
            d.state = CMPI_nullValue;
        } else {
            d.value.string = asCmpi(makeString(s, std::strlen(s), false));
        }
        releaseData(d_);
        d_ = d;
        return CMPI_RC_OK;
    }
    if (value == nullptr || type == CMPI_null) {
        releaseData(d_);
        d_ = CMPIData{};
        d_.type = type;
        d_.state = CMPI_nullValue;
        return CMPI_RC_OK;
    }
    CMPIData in{};
    in.type = type;
    in.state = CMPI_goodValue;
    in.value = readMember(value, type);
    if (isOwnedType(type) && in.value.inst == nullptr)
        in.state = CMPI_nullValue;
    return assign(in);
}

// ---- Borrowed strings -----------------------------------------------------------

BorrowedText::~BorrowedText() {
    for (StringObj *s : all_) destroyString(s);
}

CMPIString *BorrowedText::get(std::string_view text) {
    if (!all_.empty()) {
        const char *cur = static_cast<const char *>(all_.back()->cmpi.hdl);
        if (cur && std::string_view(cur) == text)
            return asCmpi(all_.back());
    }
    all_.reserve(all_.size() + 1);
    StringObj *s = makeString(text, true);
    all_.push_back(s);
    return asCmpi(s);
}

// ---- Named values ------------------------------------------------------------------

NamedValues::NamedValues(const NamedValues &other) {
    items_.reserve(other.items_.size());
    for (const Named &n : other.items_)
        items_.push_back(Named{n.name, n.value, n.origin, BorrowedText{}});
}

NamedValues &NamedValues::operator=(const NamedValues &other) {
    if (this != &other) {
        NamedValues copy(other);
        items_ = std::move(copy.items_);
    }
    return *this;
}

Named *NamedValues::find(std::string_view name) noexcept {
    for (Named &n : items_)
        if (sameName(n.name, name))
            return &n;
    return nullptr;
}

const Named *NamedValues::find(std::string_view name) const noexcept {
    for (const Named &n : items_)
        if (sameName(n.name, name))
            return &n;
    return nullptr;
}

Named *NamedValues::set(std::string_view name, Value &&v) {
    if (Named *n = find(name)) {
        n->value = std::move(v);
        return n;
    }
    items_.push_back(Named{std::string(name), std::move(v), std::string(), BorrowedText{}});
    return &items_.back();
}

CMPIData getNamed(const NamedValues &list, const char *name, CMPIrc notFound, CMPIStatus *rc) {
    const Named *n = name ? list.find(name) : nullptr;
    if (n == nullptr) {
        setRc(rc, name ? notFound : CMPI_RC_ERR_INVALID_PARAMETER);
        return badData();
    }
    setRc(rc, CMPI_RC_OK);
    return n->value.data();
}

CMPIData getNamedAt(NamedValues &list, CMPICount index, CMPIString **name, CMPIrc notFound,
                    CMPIStatus *rc) {
    if (index >= list.size()) {
        if (name)
            *name = nullptr;
        setRc(rc, notFound);
        return badData();
    }
    Named &n = list.at(index);
    if (name)
        *name = n.nameText.get(n.name);
    setRc(rc, CMPI_RC_OK);
    return n.value.data();
}

CMPIStatus setNamed(NamedValues &list, const char *name, const CMPIValue *value, CMPIType type,
                    CMPIValueState extraState, const char *origin) {
    if (name == nullptr || *name == '\0')
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    Value v;
    CMPIrc rc = v.assign(value, type, Chars::Direct);
    if (rc != CMPI_RC_OK)
        return status(rc);
    v.setState(static_cast<CMPIValueState>(v.data().state | extraState));
    Named *n = list.set(name, std::move(v));
    if (origin)
        n->origin = origin;
    return status(CMPI_RC_OK);
}

}  // namespace xcunative
