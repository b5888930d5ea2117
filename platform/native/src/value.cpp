// Owned values: deep copies of CMPIData, released with their owner.
#include "native_internal.h"

#include <algorithm>
#include <cstring>

namespace xcu::native {

CMPIValue read_member(const CMPIValue *v, CMPIType type) noexcept {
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

bool is_known_type(CMPIType t) noexcept {
    if (t & CMPI_ARRAY)
        return is_known_type(static_cast<CMPIType>(t & ~CMPI_ARRAY)) && t != CMPI_ARRAY;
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

bool same_letters(const char *a, const char *b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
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

Value::Value() noexcept : Value(CMPI_null) {}

Value::Value(CMPIType null_type) noexcept : d_{} {
    d_.type = null_type;
    d_.state = CMPI_nullValue;
}

Value::Value(const Value &other) : d_{} {
    if (copy_data(other.d_, d_) != CMPI_RC_OK) {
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

Value::~Value() { release_data(d_); }

CMPIrc Value::assign(const CMPIData &data) {
    CMPIData copy{};
    CMPIrc rc = copy_data(data, copy);
    if (rc != CMPI_RC_OK)
        return rc;
    release_data(d_);
    d_ = copy;
    return CMPI_RC_OK;
}

CMPIrc Value::assign(const CMPIValue *value, CMPIType type, Chars chars) {
    if (!is_known_type(type))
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
            d.value.string = as_cmpi(make_string(s, std::strlen(s), false));
        }
        release_data(d_);
        d_ = d;
        return CMPI_RC_OK;
    }
    if (value == nullptr || type == CMPI_null) {
        release_data(d_);
        d_ = CMPIData{};
        d_.type = type;
        d_.state = CMPI_nullValue;
        return CMPI_RC_OK;
    }
    CMPIData in{};
    in.type = type;
    in.state = CMPI_goodValue;
    in.value = read_member(value, type);
    if (holds_object(type) && in.value.inst == nullptr)
        in.state = CMPI_nullValue;
    return assign(in);
}

// ---- Borrowed strings -----------------------------------------------------------

BorrowedText::~BorrowedText() {
    for (StringObj *s : all_) destroy_string(s);
}

CMPIString *BorrowedText::get(std::string_view text) {
    if (!all_.empty()) {
        const char *cur = static_cast<const char *>(all_.back()->cmpi.hdl);
        if (cur && std::string_view(cur) == text)
            return as_cmpi(all_.back());
    }
    if (all_.size() == all_.capacity())
        all_.reserve(std::max<std::size_t>(2, 2 * all_.size()));
    StringObj *s = make_string(text, true);
    all_.push_back(s);
    return as_cmpi(s);
}

// ---- Names handed out ----------------------------------------------------------------

NameText &NameText::operator=(NameText &&o) noexcept {
    if (this != &o)
        destroy_string(s_.exchange(o.s_.exchange(nullptr, std::memory_order_relaxed),
                                   std::memory_order_relaxed));
    return *this;
}

NameText::~NameText() { destroy_string(s_.load(std::memory_order_relaxed)); }

CMPIString *NameText::get(std::string_view name) {
    if (StringObj *s = s_.load(std::memory_order_acquire))
        return as_cmpi(s);
    StringObj *made = make_string(name, true);
    StringObj *expected = nullptr;
    if (!s_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        // Another thread made it first; nobody has seen this one.
        destroy_string(made);
        return as_cmpi(expected);
    }
    return as_cmpi(made);
}

// ---- Named values ------------------------------------------------------------------

NamedValues::NamedValues(const NamedValues &other, std::size_t room) {
    items_.reserve(std::max(room, other.items_.size()));
    for (const Named &n : other.items_)
        items_.push_back(Named{n.name, n.value,
                               n.origin ? std::make_unique<std::string>(*n.origin) : nullptr,
                               NameText{}});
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
        if (same_name(n.name, name))
            return &n;
    return nullptr;
}

const Named *NamedValues::find(std::string_view name) const noexcept {
    for (const Named &n : items_)
        if (same_name(n.name, name))
            return &n;
    return nullptr;
}

Named *NamedValues::set(std::string_view name, Value &&v) {
    if (Named *n = find(name)) {
        n->value = std::move(v);
        return n;
    }
    items_.push_back(Named{std::string(name), std::move(v), nullptr, NameText{}});
    return &items_.back();
}

CMPIData get_named(const NamedValues &list, const char *name, CMPIrc not_found, CMPIStatus *rc) {
    const Named *n = name ? list.find(name) : nullptr;
    if (n == nullptr) {
        set_status(rc, name ? not_found : CMPI_RC_ERR_INVALID_PARAMETER);
        return bad_data();
    }
    set_status(rc, CMPI_RC_OK);
    return n->value.data();
}

CMPIData get_named_at(const NamedValues &list, CMPICount index, CMPIString **name, CMPIrc not_found,
                      CMPIStatus *rc) {
    if (index >= list.size()) {
        if (name)
            *name = nullptr;
        set_status(rc, not_found);
        return bad_data();
    }
    const Named &n = list.at(index);
    if (name)
        *name = n.name_text.get(n.name);
    set_status(rc, CMPI_RC_OK);
    return n.value.data();
}

CMPIData view_named_at(const NamedValues &list, CMPICount index, const char **name,
                       std::size_t *name_len) noexcept {
    const Named *n = index < list.size() ? &list.at(index) : nullptr;
    if (name)
        *name = n ? n->name.c_str() : nullptr;
    if (name_len)
        *name_len = n ? n->name.size() : 0;
    return n ? n->value.data() : bad_data();
}

CMPIStatus set_named(NamedValues &list, const char *name, const CMPIValue *value, CMPIType type,
                     CMPIValueState extra_state, const char *origin) {
    if (name == nullptr || *name == '\0')
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    Value v;
    CMPIrc rc = v.assign(value, type, Chars::Direct);
    if (rc != CMPI_RC_OK)
        return status(rc);
    v.set_state(static_cast<CMPIValueState>(v.data().state | extra_state));
    Named *n = list.set(name, std::move(v));
    if (origin)
        n->origin = std::make_unique<std::string>(origin);
    return status(CMPI_RC_OK);
}

}  // namespace xcu::native
