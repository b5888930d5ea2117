// Owned values: deep copies of CMPIData, released with their owner.
#include "native_internal.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace xcu::native {

// Reads just the member that type names, so the parts of the union a caller never set are not
// used.
CMPIValue read_member(const CMPIValue *v, CMPIType type) noexcept {
    CMPIValue out{};
    // Tested before the switch, because an array of whatever element type is one pointer.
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
    // An array type is known if its element type is. The bare array flag strips to CMPI_null,
    // which is listed below, so the last test refuses it.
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

Value::Value() noexcept : Value(CMPI_null) {}

// A null value still carries its declared type, so a null uint32 differs from a null string.
Value::Value(CMPIType null_type) noexcept : d_{} {
    d_.type = null_type;
    d_.state = CMPI_nullValue;
}

// A constructor cannot return a code, so a failed copy shows as a null value with the bad flag and
// the source's type.
Value::Value(const Value &other) : d_{} {
    if (copy_data(other.d_, d_) != CMPI_RC_OK) {
        d_.type = other.d_.type;
        d_.state = CMPI_nullValue | CMPI_badValue;
    }
}

// The source is turned into a null value, so its destructor does not release what this one now
// holds.
Value::Value(Value &&other) noexcept : d_(other.d_) {
    other.d_ = CMPIData{};
    other.d_.state = CMPI_nullValue;
}

// The parameter is already a copy or a moved value. After the swap it holds the old data, which
// its destructor releases, so assigning a value to itself works too.
Value &Value::operator=(Value other) noexcept {
    std::swap(d_, other.d_);
    return *this;
}

Value::~Value() { release_data(d_); }

// Takes over d without copying: the returned value will release it, so the caller must not.
Value Value::adopt(const CMPIData &d) noexcept {
    Value v;
    v.d_ = d;
    return v;
}

CMPIrc Value::assign(const CMPIData &data) {
    CMPIData copy{};
    // Copied before the old data is released: a failure leaves the value unchanged, and data may
    // point into the value being replaced.
    CMPIrc rc = copy_data(data, copy);
    if (rc != CMPI_RC_OK)
        return rc;
    release_data(d_);
    d_ = copy;
    return CMPI_RC_OK;
}

// Takes a value in the form the CMPI calls pass it and stores an owned copy. An error code leaves
// the old value in place.
CMPIrc Value::assign(const CMPIValue *value, CMPIType type, Chars chars) {
    if (!is_known_type(type))
        return CMPI_RC_ERR_INVALID_DATA_TYPE;
    // Text is stored as CMPI_string, so no stored value depends on the caller's buffer. With
    // Chars::Direct the value pointer is the text; otherwise the text is at value->chars.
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
        // Released only after make_string has run: it may throw, and s may lie in the old string.
        release_data(d_);
        d_ = d;
        return CMPI_RC_OK;
    }
    // No value, or CMPI_null, stores a null of the given type: NULL with CMPI_uint32 gives a null
    // uint32.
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
    // A plain number or boolean is complete in the union; only types that hold an object need the
    // deep copy below.
    if (!holds_object(type)) {
        release_data(d_);
        d_ = in;
        return CMPI_RC_OK;
    }
    // Pointers share the same place in the union, so testing inst covers strings, arrays and the
    // other object types.
    if (in.value.inst == nullptr)
        in.state = CMPI_nullValue;
    return assign(in);
}

// ---- Borrowed strings -----------------------------------------------------------

BorrowedText::~BorrowedText() {
    destroy_string(last_);
    if (earlier_)
        for (StringObj *s : *earlier_) destroy_string(s);
}

// Hands out strings that stay valid until this object is destroyed. Asking for the same text twice
// in a row gives the same string, so repeated reads do not add up.
CMPIString *BorrowedText::get(std::string_view text) {
    // A string's text ends at its first NUL (a char16 key of 0 puts one in a
    // path's text), and so does its recorded length.
    text = text.substr(0, text.find('\0'));
    if (last_ != nullptr && last_->cmpi.hdl != nullptr && last_->text() == text)
        return as_cmpi(last_);
    // Room first, so that keeping the last one cannot fail.
    if (last_ != nullptr) {
        // Made only when a second, different text is asked for; the usual single text needs no
        // list.
        if (!earlier_)
            earlier_ = std::make_unique<std::vector<StringObj *>>();
        // Grows in steps of 2, 4, 8 and so on. With the room made here the push_back below cannot
        // throw, so neither the new string nor the last one can leak.
        if (earlier_->size() == earlier_->capacity())
            earlier_->reserve(std::max<std::size_t>(2, 2 * earlier_->size()));
    }
    // Marked borrowed, so a receiver that releases it does no harm; the destructor above frees it.
    StringObj *s = make_string(text, true);
    if (last_ != nullptr)
        earlier_->push_back(last_);
    last_ = s;
    return as_cmpi(s);
}

// ---- Arena of texts ------------------------------------------------------------------

namespace {

constexpr std::size_t kFirstBlock = 128;  // a key or two
// Limits the doubling and the reserved first block. A single larger request still gets a block
// that fits it.
constexpr std::size_t kLargestBlock = 8192;
constexpr std::size_t kBytesPerEntry = 40;  // a name and most of a short value
// Replaced string values leave their text in the arena; past this much, new
// ones go to a string of their own, so that a list set over and over stays small.
constexpr std::size_t kMostDropped = 4096;

}  // namespace

// Can start in storage supplied by the caller, if that has room for more than the block header.
// Such a block is marked as given, and the destructor does not free it.
TextArena::TextArena(FirstBlock b) noexcept {
    // Data starts right behind the header, so it is aligned only if the header's size is a
    // multiple of kAlign.
    static_assert(sizeof(Block) % kAlign == 0);
    assert(reinterpret_cast<std::uintptr_t>(b.at) % kAlign == 0);
    if (b.at != nullptr && b.bytes > sizeof(Block))
        head_ = new (b.at) Block{nullptr, b.bytes - sizeof(Block), 0, true, true};
}

// Acts only on an arena without a block. The block counts as sized, so the next one starts small
// again and does not double it. A wish for 10000 bytes gives 8192.
void TextArena::reserve(std::size_t bytes) {
    if (head_ == nullptr)
        add_block(std::min(bytes, kLargestBlock), true);
}

// size counts the usable bytes only; the header comes on top. The new block becomes the head, the
// one that growth looks at.
void TextArena::add_block(std::size_t size, bool sized) {
    static_assert(sizeof(Block) % kAlign == 0);
    Block *b = static_cast<Block *>(::operator new(sizeof(Block) + size));
    *b = Block{head_, size, 0, false, sized};
    head_ = b;
}

void *TextArena::take_from_new_block(std::size_t bytes) {
    // Doubling from the first small block: a list that outgrows the room it
    // was made with mostly needs little more.
    const std::size_t next =
        head_ && !head_->sized ? std::min(2 * head_->size, kLargestBlock) : kFirstBlock;
    // After a sized block the sizes run 128, 256, 512 up to 8192. A request of 300 right after a
    // sized block gets 300, and the next block then has at least 600.
    add_block(std::max(next, bytes), false);
    head_->used = bytes;
    return head_ + 1;
}

// Frees memory only and runs no destructors, so whatever lives in the blocks must be destroyed
// before.
TextArena::~TextArena() {
    while (head_ != nullptr) {
        Block *next = head_->next;
        if (!head_->given)
            ::operator delete(head_);
        head_ = next;
    }
}

// ---- Named values ------------------------------------------------------------------

namespace {

// The borrowed native strings a list's values hold are those of its arena.
const StringObj *arena_string(const CMPIData &d) noexcept {
    if (d.type != CMPI_string || (d.state & CMPI_nullValue) || d.value.string == nullptr ||
        d.value.string->ft != &string_ft)
        return nullptr;
    const StringObj *s = reinterpret_cast<const StringObj *>(d.value.string);
    return s->borrowed ? s : nullptr;
}

// Whether a string's clone is the native copy of its text: a native string,
// also behind another owner's table that keeps the native clone.
bool clones_natively(const CMPIString *s) noexcept {
    return s->ft != nullptr && s->ft->clone == string_ft.clone;
}

}  // namespace

// Uses the same sum per entry as grow and the same cap as reserve, so storage of this size suits a
// list of room entries.
std::size_t NamedValues::first_block(std::size_t room) noexcept {
    return TextArena::block_size(std::min(room * (sizeof(Named) + kBytesPerEntry), kLargestBlock));
}

// Meant for a list that is still empty: origins are matched by index, so the entries must get the
// same positions as in other.
void NamedValues::copy_entries(const NamedValues &other, std::size_t room) {
    room = std::max<std::size_t>(room, other.size_);
    // Room for all entries is made at once, so the adds below do not have to grow the array again.
    if (room != 0)
        grow(room);
    for (const Named &n : other) {
        Value v;
        // Strings go into this list's own arena. Whatever arena_copy refuses is deep-copied
        // through Value, so nothing points into the other list.
        if (!arena_copy(n.value.data(), v))
            v = n.value;
        add(n.name(), std::move(v));
    }
    if (other.origins_)
        origins_ = std::make_unique<std::vector<std::string>>(*other.origins_);
}

NamedValues &NamedValues::operator=(const NamedValues &other) {
    // The copy is built in full first and then swapped in, so an exception while copying leaves
    // this list as it was.
    if (this != &other)
        *this = NamedValues(other);
    return *this;
}

// The entry array may lie inside the arena, and values point into it, so the two must move
// together. The source is left with no entries and no room.
NamedValues::NamedValues(NamedValues &&other) noexcept
    : texts_(std::move(other.texts_)),
      items_(std::exchange(other.items_, nullptr)),
      origins_(std::move(other.origins_)),
      size_(std::exchange(other.size_, 0)),
      room_(std::exchange(other.room_, 0)),
      dropped_(std::exchange(other.dropped_, 0)),
      own_items_(std::exchange(other.own_items_, false)) {}

NamedValues &NamedValues::operator=(NamedValues &&other) noexcept {
    // The entries of this go with other, and with them the arena their values point into.
    std::swap(texts_, other.texts_);
    std::swap(items_, other.items_);
    std::swap(origins_, other.origins_);
    std::swap(size_, other.size_);
    std::swap(room_, other.room_);
    std::swap(dropped_, other.dropped_);
    std::swap(own_items_, other.own_items_);
    return *this;
}

// The entries are destroyed here, while the arena their strings lie in still exists; texts_ goes
// after this body. The array is freed only if it has its own allocation.
NamedValues::~NamedValues() {
    std::destroy_n(items_, size_);
    if (own_items_)
        ::operator delete(items_);
}

void NamedValues::grow(std::size_t room) {
    // The count is kept in 32 bits: entries past that would not fit in memory anyway.
    if (room > UINT32_MAX)
        throw std::bad_alloc();
    // The first array comes from the arena, and the reserve leaves space for the texts behind it,
    // so a small list can fit in one block.
    if (items_ == nullptr) {
        texts_.reserve(room * (sizeof(Named) + kBytesPerEntry));
        items_ = static_cast<Named *>(texts_.take(room * sizeof(Named)));
        room_ = static_cast<std::uint32_t>(room);
        return;
    }
    // Later arrays get their own allocation, as the arena cannot take back a single piece. Entries
    // change address, so a Named reference from before is no longer valid, while the name strings
    // stay where they are.
    Named *moved = static_cast<Named *>(::operator new(room * sizeof(Named)));
    std::uninitialized_move_n(items_, size_, moved);
    std::destroy_n(items_, size_);
    if (own_items_)
        ::operator delete(items_);
    items_ = moved;
    room_ = static_cast<std::uint32_t>(room);
    own_items_ = true;
}

// Puts a text value into the arena as a borrowed string. False means that nothing was copied and
// the caller must copy in another way.
bool NamedValues::arena_copy(const CMPIData &d, Value &out) {
    if (dropped_ > kMostDropped)
        return false;
    std::string_view text;
    if (d.type == CMPI_chars && d.value.chars != nullptr) {
        text = d.value.chars;
    } else if (d.type == CMPI_string && !(d.state & CMPI_nullValue) && d.value.string != nullptr &&
               clones_natively(d.value.string)) {
        // A native string (the clone's own test): its length is at hand.
        const StringObj *s = reinterpret_cast<const StringObj *>(d.value.string);
        // For a null string text stays without data, so the copy is made from a null pointer and
        // not from an empty text.
        if (s->cmpi.hdl != nullptr)
            text = s->text();
    } else {
        return false;
    }
    // The state flags of the source are kept; only the type and the string change.
    CMPIData in = d;
    in.type = CMPI_string;
    in.value.string = as_cmpi(texts_.make(text.data(), text.size()));
    out = Value::adopt(in);
    return true;
}

const Named *NamedValues::find_long(std::string_view name) const noexcept {
    for (const Named &n : *this)
        if (same_name(n.name(), name))
            return &n;
    return nullptr;
}

Named &NamedValues::set(std::string_view name, Value &&v) {
    Named *n = find(name);
    if (n == nullptr)
        return add(name, std::move(v));
    // The arena keeps the replaced text, so its size is counted. Once the total passes 4096,
    // arena_copy refuses and new strings get their own memory, which is freed when they are
    // replaced.
    if (const StringObj *s = arena_string(n->value.data())) {
        const char *text = static_cast<const char *>(s->cmpi.hdl);
        const std::size_t size = string_size(text, text ? s->text().size() : 0);
        // Stops at the 32-bit maximum; wrapping round to a small number would open the arena
        // again.
        dropped_ = static_cast<std::uint32_t>(std::min<std::size_t>(dropped_ + size, UINT32_MAX));
    }
    // The entry keeps its position and the spelling of its name from the first set.
    n->value = std::move(v);
    return *n;
}

// Appends without looking for an equal name; set does that search first.
Named &NamedValues::add(std::string_view name, Value &&v) {
    // Doubled as size_t, so that the product cannot wrap in 32 bits and grow can refuse it.
    if (size_ == room_)
        grow(std::max<std::size_t>(kFirstRoom, 2 * std::size_t{room_}));
    StringObj *text = texts_.make(name.data(), name.size());
    Named *n = new (items_ + size_) Named{text, std::move(v)};
    // Counted only once the entry is complete, so an exception above leaves no half-made entry for
    // the destructor.
    ++size_;
    return *n;
}

// n must be an entry of this list, as its index comes from its address. The origins may be fewer
// than the entries; a missing or empty one gives NULL.
const char *NamedValues::origin(const Named &n) const noexcept {
    const std::size_t i = static_cast<std::size_t>(&n - items_);
    if (!origins_ || i >= origins_->size() || (*origins_)[i].empty())
        return nullptr;
    return (*origins_)[i].c_str();
}

void NamedValues::set_origin(const Named &n, const char *origin) {
    const std::size_t i = static_cast<std::size_t>(&n - items_);
    if (!origins_)
        origins_ = std::make_unique<std::vector<std::string>>();
    // Fills gaps with empty strings, which count as no origin: the first origin set on entry 3
    // makes four, with 0 to 2 empty.
    if (origins_->size() <= i)
        origins_->resize(i + 1);
    (*origins_)[i] = origin;
}

CMPIrc NamedValues::set(std::string_view name, const CMPIValue *value, CMPIType type,
                        CMPIValueState extra_state, const char *origin) {
    if (room_ == 0)
        grow(kFirstRoom);  // first, so that the entries and the first texts share a block
    Value v;
    bool copied = false;
    if (value != nullptr && (type == CMPI_chars || type == CMPI_string)) {
        CMPIData in{};
        in.type = type;
        // A CMPI_chars value is the text itself: read no member of it.
        if (type == CMPI_chars)
            in.value.chars = reinterpret_cast<char *>(const_cast<CMPIValue *>(value));
        else
            in.value.string = value->string;
        copied = arena_copy(in, v);
    }
    // Covers the other types and the texts arena_copy refused. An error returns before any entry
    // is added or changed.
    if (!copied) {
        if (CMPIrc rc = v.assign(value, type, Chars::Direct); rc != CMPI_RC_OK)
            return rc;
    }
    // Added after the copy, because assign sets the state itself.
    v.set_state(static_cast<CMPIValueState>(v.data().state | extra_state));
    Named &n = set(name, std::move(v));
    // Without a new origin a replaced entry keeps the one it had.
    if (origin)
        set_origin(n, origin);
    return CMPI_RC_OK;
}

// False once a non-null value holds an object other than a string or a date-time. Null values do
// not count, whatever their type.
bool NamedValues::shareable() const noexcept {
    for (const Named &n : *this) {
        const CMPIData &d = n.value.data();
        if (holds_object(d.type) && d.type != CMPI_string && d.type != CMPI_dateTime &&
            !(d.state & CMPI_nullValue))
            return false;
    }
    return true;
}

// A NULL name is a bad parameter; a name not in the list gives the caller's own code. The data
// returned still belongs to the list.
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
    // This is the list's own name string, not a copy, so it lives no longer than the list.
    if (name)
        *name = as_cmpi(n.text);
    set_status(rc, CMPI_RC_OK);
    return n.value.data();
}

// Like get_named_at but with no status: an index past the end gives bad data, a NULL name and
// length 0. Name and data point into the list.
CMPIData view_named_at(const NamedValues &list, CMPICount index, const char **name,
                       std::size_t *name_len) noexcept {
    const Named *n = index < list.size() ? &list.at(index) : nullptr;
    if (name)
        *name = n ? n->name().data() : nullptr;
    if (name_len)
        *name_len = n ? n->name().size() : 0;
    return n ? n->value.data() : bad_data();
}

CMPIStatus set_named(NamedValues &list, const char *name, const CMPIValue *value, CMPIType type,
                     CMPIValueState extra_state, const char *origin) {
    // Empty names are refused here because NamedValues::set does not test for them.
    if (name == nullptr || *name == '\0')
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    return status(list.set(name, value, type, extra_state, origin));
}

}  // namespace xcu::native
