// The C++ core behind the native CMPI objects: status helpers, owned values,
// named-value lists, the borrowed strings that getters hand out, and the
// object structures with their function tables.
#ifndef XCU_NATIVE_INTERNAL_H
#define XCU_NATIVE_INTERNAL_H

#include "xcunative/objects.h"
#include "xcunative/support.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xcu::native {

// ---- Data ----------------------------------------------------------------------

inline CMPIData bad_data() {
    CMPIData d{};
    d.type = CMPI_null;
    d.state = CMPI_badValue;
    return d;
}

// ---- Names ---------------------------------------------------------------------

// Names of one length compared without regard to ASCII case. Inline, as
// every lookup runs it: names that differ mostly do so in the first letters.
inline bool same_letters(const char *a, const char *b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
// Inline: in a list of names most differ from the wanted one in length.
inline bool same_name(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && same_letters(a.data(), b.data(), a.size());
}
inline std::string_view or_empty(const char *s) {
    return s ? std::string_view(s) : std::string_view();
}

// ---- Values --------------------------------------------------------------------

// How a CMPI_chars value arrives: as the value pointer itself, or in value->chars.
enum class Chars { Direct, InValue };

// A CMPIData that owns what it points to: encapsulated values are clones,
// released with the Value.
class Value {
   public:
    Value() noexcept;
    explicit Value(CMPIType null_type) noexcept;
    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(Value other) noexcept;
    ~Value();
    // Takes d, whose object is already its own.
    static Value adopt(const CMPIData &d) noexcept;

    // Copies a value handed in by a caller. On failure the Value is unchanged.
    CMPIrc assign(const CMPIValue *value, CMPIType type, Chars chars);
    // Copies a CMPIData (state kept). On failure the Value is unchanged.
    CMPIrc assign(const CMPIData &data);

    const CMPIData &data() const noexcept { return d_; }
    void set_state(CMPIValueState s) noexcept { d_.state = s; }

   private:
    CMPIData d_;
};

bool is_known_type(CMPIType t) noexcept;
// Reads exactly the member that type names, never more of the caller's variable.
CMPIValue read_member(const CMPIValue *v, CMPIType type) noexcept;

// ---- Strings handed out by getters -------------------------------------------

// Borrowed strings belong to another object, and their release does nothing.
struct StringObj {
    static constexpr std::uint32_t kLongText = UINT32_MAX;
    CMPIString cmpi;
    // strlen of the text, or kLongText when it does not fit (strlen tells
    // then): names compare without a strlen, in room the struct has anyway.
    std::uint32_t len;
    bool borrowed;

    // The text, when hdl is not NULL.
    std::string_view text() const noexcept {
        const char *t = static_cast<const char *>(cmpi.hdl);
        return len != kLongText ? std::string_view(t, len) : std::string_view(t);
    }
};
extern CMPIStringFT string_ft;
// Bytes of a string object with its text right behind it.
inline std::size_t string_size(const char *text, std::size_t len) noexcept {
    return sizeof(StringObj) + (text != nullptr ? len + 1 : 0);
}
// Builds that string object in at (string_size bytes); text holds no NUL
// in its first len bytes. Inline: every property name and string value is
// made so.
inline StringObj *place_string(void *at, const char *text, std::size_t len,
                               bool borrowed) noexcept {
    const std::uint32_t short_len =
        len < StringObj::kLongText ? static_cast<std::uint32_t>(len) : StringObj::kLongText;
    StringObj *s = new (at) StringObj{{nullptr, &string_ft}, short_len, borrowed};
    if (text != nullptr) {
        char *copy = reinterpret_cast<char *>(s + 1);
        std::memcpy(copy, text, len);
        copy[len] = '\0';
        s->cmpi.hdl = copy;
    }
    return s;
}
// One allocation holds the object and its text.
StringObj *make_string(const char *text, std::size_t len, bool borrowed);
inline StringObj *make_string(std::string_view s, bool borrowed) {
    return make_string(s.data(), s.size(), borrowed);
}
CMPIString *as_cmpi(StringObj *s) noexcept;
void destroy_string(StringObj *s) noexcept;

// Strings owned by an object: get() reuses the last one while its text is the
// same, and keeps earlier ones alive until the owner goes, since callers may
// still hold them.
class BorrowedText {
   public:
    BorrowedText() = default;
    BorrowedText(const BorrowedText &) = delete;
    BorrowedText &operator=(const BorrowedText &) = delete;
    BorrowedText(BorrowedText &&o) noexcept
        : last_(std::exchange(o.last_, nullptr)), earlier_(std::move(o.earlier_)) {}
    ~BorrowedText();
    CMPIString *get(std::string_view text);

   private:
    // The last string handed out, and those before it (most owners hand out one).
    StringObj *last_ = nullptr;
    std::unique_ptr<std::vector<StringObj *>> earlier_;
};

// Room in another allocation that an arena takes as its first block: the
// allocation's owner frees it, after the arena.
struct FirstBlock {
    void *at;
    std::size_t bytes;
};

// Borrowed strings (and the first entries of a list) in blocks that never
// move, freed all at once with the arena: a list of names and string values
// costs one allocation or a few instead of one each, and a name is ready to
// hand out as a string.
class TextArena {
   public:
    TextArena() = default;
    // Starts in b (when it holds more than a block's header).
    explicit TextArena(FirstBlock b) noexcept;
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;
    // Only an arena without a FirstBlock moves out of its owner; swapping
    // with a temporary that dies first is fine.
    TextArena(TextArena &&o) noexcept : head_(std::exchange(o.head_, nullptr)) {
        assert(!holds_given());
    }
    TextArena &operator=(TextArena &&o) noexcept {
        std::swap(head_, o.head_);
        return *this;
    }
    ~TextArena();
    // A first block of bytes, when there is none yet.
    void reserve(std::size_t bytes);
    // Room of bytes, aligned for entries and strings (kAlign).
    void *take(std::size_t bytes);
    static constexpr std::size_t kAlign = alignof(void *);
    // A NULL text makes a string whose hdl is NULL; any other text lies
    // right behind the string object.
    StringObj *make(const char *text, std::size_t len);
    // Bytes of a FirstBlock whose room after the header is bytes.
    static std::size_t block_size(std::size_t bytes) noexcept { return sizeof(Block) + bytes; }

   private:
    struct Block {
        Block *next;
        std::size_t size;
        std::size_t used;
        bool given;  // a FirstBlock, not the arena's to free
        // Sized for a list's expected entries (reserve, FirstBlock), not
        // grown to: the blocks after it start small again.
        bool sized;
    };
    void add_block(std::size_t size, bool sized);
    // take when the head block lacks the room.
    void *take_from_new_block(std::size_t bytes);
    bool holds_given() const noexcept {
        const Block *b = head_;
        while (b != nullptr && b->next != nullptr) b = b->next;
        return b != nullptr && b->given;
    }
    Block *head_ = nullptr;
};

// ---- Named values ----------------------------------------------------------------

struct Named {
    StringObj *text;  // the name, in the list's arena; handed out by the *At getters
    Value value;

    std::string_view name() const noexcept { return text->text(); }
};

static_assert(alignof(Named) <= TextArena::kAlign && alignof(StringObj) <= TextArena::kAlign);

// Inline, as every name and string value takes its room so.
inline void *TextArena::take(std::size_t bytes) {
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (head_ == nullptr || head_->size - head_->used < bytes)
        return take_from_new_block(bytes);
    void *at = reinterpret_cast<char *>(head_ + 1) + head_->used;
    head_->used += bytes;
    return at;
}

inline StringObj *TextArena::make(const char *text, std::size_t len) {
    return place_string(take(string_size(text, len)), text, len, true);
}

class NamedValues {
   public:
    // Entries of a list made without room: a key or two.
    static constexpr std::size_t kFirstRoom = 2;

    NamedValues() = default;
    NamedValues(const NamedValues &other) : NamedValues(other, 0) {}
    // A copy with room for at least room entries.
    NamedValues(const NamedValues &other, std::size_t room) : NamedValues() {
        copy_entries(other, room);
    }
    // The same, starting in first (see first_block).
    NamedValues(FirstBlock first, const NamedValues &other, std::size_t room) : NamedValues(first) {
        copy_entries(other, room);
    }
    // Empty, starting in first.
    explicit NamedValues(FirstBlock first) noexcept : texts_(first) {}
    // Bytes of a FirstBlock that holds room entries and their usual texts.
    static std::size_t first_block(std::size_t room) noexcept;
    NamedValues &operator=(const NamedValues &other);
    NamedValues(NamedValues &&other) noexcept;
    NamedValues &operator=(NamedValues &&other) noexcept;
    ~NamedValues();

    Named *find(std::string_view name) noexcept;
    const Named *find(std::string_view name) const noexcept;
    // Adds or replaces a copy of a value handed in by a caller (CMPI_chars as
    // the value pointer itself) with extra_state added; on failure nothing
    // changes. A null origin keeps the one given before.
    CMPIrc set(std::string_view name, const CMPIValue *value, CMPIType type,
               CMPIValueState extra_state, const char *origin);
    // Adds or replaces.
    Named &set(std::string_view name, Value &&v);
    std::size_t size() const noexcept { return size_; }
    Named &at(std::size_t i) noexcept { return items_[i]; }
    const Named &at(std::size_t i) const noexcept { return items_[i]; }
    const Named *begin() const noexcept { return items_; }
    const Named *end() const noexcept { return items_ + size_; }
    // The origin given with entry n (of this list); NULL when none was.
    const char *origin(const Named &n) const noexcept;
    // Whether the values may be read by several threads at once: plain
    // values, strings and date-times only (other objects change when read,
    // by the strings their getters hand out).
    bool shareable() const noexcept;

   private:
    // A copy of a string value (or CMPI_chars) in out with its text in the
    // arena, while replaced values have wasted little of it; false otherwise.
    bool arena_copy(const CMPIData &d, Value &out);
    // find for names too long for StringObj::len.
    const Named *find_long(std::string_view name) const noexcept;
    Named &add(std::string_view name, Value &&v);
    // Room for room entries: the first ones in the arena, beside their texts.
    void grow(std::size_t room);
    // Copies of other's entries, with room for at least room of them.
    void copy_entries(const NamedValues &other, std::size_t room);
    void set_origin(const Named &n, const char *origin);

    TextArena texts_;  // before the entries, whose values point into it
    Named *items_ = nullptr;
    // Origins by entry index, up to the last entry given one: rarely given,
    // so kept apart to keep entries small.
    std::unique_ptr<std::vector<std::string>> origins_;
    std::uint32_t size_ = 0;
    std::uint32_t room_ = 0;
    std::uint32_t dropped_ = 0;  // arena bytes of replaced values (stops counting at its limit)
    bool own_items_ = false;     // items_ allocated apart, not in the arena
};

// Inline: every setting of a value runs it, over lists of a few entries,
// whose names mostly differ in length.
inline const Named *NamedValues::find(std::string_view name) const noexcept {
    if (name.size() >= StringObj::kLongText)
        return find_long(name);
    for (const Named &n : *this) {
        const StringObj *t = n.text;
        if (t->len == name.size() &&
            same_letters(static_cast<const char *>(t->cmpi.hdl), name.data(), name.size()))
            return &n;
    }
    return nullptr;
}
inline Named *NamedValues::find(std::string_view name) noexcept {
    return const_cast<Named *>(std::as_const(*this).find(name));
}

// Shared by getProperty/getKey/getArg/getEntry and their *At forms.
CMPIData get_named(const NamedValues &list, const char *name, CMPIrc not_found, CMPIStatus *rc);
CMPIData get_named_at(const NamedValues &list, CMPICount index, CMPIString **name, CMPIrc not_found,
                      CMPIStatus *rc);
// The entry index of list with its name in place, for the native_*_view functions.
CMPIData view_named_at(const NamedValues &list, CMPICount index, const char **name,
                       std::size_t *name_len) noexcept;
CMPIStatus set_named(NamedValues &list, const char *name, const CMPIValue *value, CMPIType type,
                     CMPIValueState extra_state = CMPI_goodValue, const char *origin = nullptr);

// ---- Object structures -------------------------------------------------------------

// Every object but the string keeps itself in hdl; borrowed objects belong to
// another object, and their release does nothing.

// One counted data, with room behind it for the first block of its arena
// (FirstBlock): a data and its first names and values in one allocation.
// Counted like std::shared_ptr: copies on distinct threads may come and go at once.
template <class Data>
class DataRef {
   public:
    DataRef() = default;
    DataRef(const DataRef &o) noexcept : n_(o.n_) {
        if (n_)
            n_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    DataRef(DataRef &&o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
    DataRef &operator=(DataRef o) noexcept {
        std::swap(n_, o.n_);
        return *this;
    }
    ~DataRef() {
        if (n_ && n_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(n_);
    }

    // Data(args...), alone.
    template <class... Args>
    static DataRef make(Args &&...args) {
        return DataRef(new Node(std::forward<Args>(args)...));
    }
    // Data(FirstBlock, args...) with a first block of block bytes behind it.
    template <class... Args>
    static DataRef make_with_block(std::size_t block, Args &&...args) {
        void *at = ::operator new(sizeof(Node) + block);
        try {
            const FirstBlock first{static_cast<char *>(at) + sizeof(Node), block};
            return DataRef(new (at) Node(first, std::forward<Args>(args)...));
        } catch (...) {
            ::operator delete(at);
            throw;
        }
    }

    explicit operator bool() const noexcept { return n_ != nullptr; }
    Data &operator*() const noexcept { return n_->data; }
    Data *operator->() const noexcept { return &n_->data; }
    // Whether this is the only holder. Acquire: what a holder that let go did
    // to the data happened before this one changes it.
    bool sole() const noexcept { return n_->refs.load(std::memory_order_acquire) == 1; }
    bool operator==(const DataRef &o) const noexcept { return n_ == o.n_; }

   private:
    struct Node;
    explicit DataRef(Node *n) noexcept : n_(n) {}
    static void destroy(Node *n) noexcept;
    Node *n_ = nullptr;
};

template <class Data>
struct DataRef<Data>::Node {
    template <class... Args>
    explicit Node(Args &&...args) : data(std::forward<Args>(args)...) {}
    std::atomic<std::size_t> refs{1};
    Data data;
};

// Made by new or in the room of make_with_block: either way one allocation
// of operator new.
template <class Data>
void DataRef<Data>::destroy(Node *n) noexcept {
    n->~Node();
    ::operator delete(n);
}

// Data shared between copies until one of them changes it, when it is
// shareable (Data::shareable, see NamedValues). A change while others share
// it copies it first and keeps the original as the copy's `earlier`, so that
// what getters handed out of it stays valid for as long as the object that
// changed (an object that knows it handed out nothing keeps no earlier data).
// Two threads may read one shared data at once.
template <class Data>
class Shared {
   public:
    Shared() = default;
    explicit Shared(Data data) : p_(DataRef<Data>::make(std::move(data))) {}
    explicit Shared(DataRef<Data> p) noexcept : p_(std::move(p)) {}
    Shared(const Shared &other)
        : p_(other.p_ && !other.p_->shareable() ? DataRef<Data>::make(*other.p_) : other.p_) {}
    Shared &operator=(const Shared &other) {
        if (this != &other)
            *this = Shared(other);
        return *this;
    }
    Shared(Shared &&) noexcept = default;
    Shared &operator=(Shared &&) noexcept = default;

    const Data &get() const noexcept {
        static const Data empty;
        return p_ ? *p_ : empty;
    }
    // Whether no other copy shares the data (none at all counts as sole).
    bool sole() const noexcept { return !p_ || p_.sole(); }
    // Whether both hold the very same data.
    bool same(const Shared &other) const noexcept { return p_ == other.p_; }
    // The data for changing, copied first when others share it.
    Data &edit(bool keep_earlier = true) {
        if (!p_) {
            p_ = DataRef<Data>::make();
        } else if (!p_.sole()) {
            // The copy keeps the original's own earlier data either way.
            DataRef<Data> copy = DataRef<Data>::make(std::as_const(*p_));
            if (keep_earlier)
                copy->earlier = std::move(p_);
            p_ = std::move(copy);
        }
        return *p_;
    }

   private:
    DataRef<Data> p_;  // null: empty data
};

// A path's data, shared by a path, its clones, the instances made from it and
// the paths they hand out.
struct PathData {
    PathData() = default;
    explicit PathData(FirstBlock first) noexcept : keys(first) {}
    std::string ns;
    std::string host;
    std::string cls;
    NamedValues keys;
    DataRef<PathData> earlier;
    bool shareable() const noexcept { return keys.shareable(); }
};
using SharedPath = Shared<PathData>;

// An instance's properties, shared by the instance and its clones.
struct PropData {
    PropData() = default;
    explicit PropData(NamedValues l) noexcept : list(std::move(l)) {}
    PropData(FirstBlock first, const NamedValues &from, std::size_t room)
        : list(first, from, room) {}
    NamedValues list;
    DataRef<PropData> earlier;
    bool shareable() const noexcept { return list.shareable(); }
};

// The strings a path's getters handed out.
struct PathTexts {
    BorrowedText ns, host, cls, str;
};

struct ObjectPathObj {
    CMPIObjectPath cmpi{};
    bool borrowed = false;
    SharedPath path;
    // Made by the first getter that hands out a string: most paths never
    // do (the encoder reads them in place), and without it a path is small.
    std::unique_ptr<PathTexts> texts;
    PathTexts &handed_texts() {
        if (!texts)
            texts = std::make_unique<PathTexts>();
        return *texts;
    }
};

struct ArrayObj {
    CMPIArray cmpi{};
    bool borrowed = false;
    CMPIType elem_type = CMPI_null;
    bool growable = false;
    std::vector<Value> elems;
};

struct DateTimeObj {
    static constexpr std::size_t kTextSize = 26;
    CMPIDateTime cmpi{};
    bool borrowed = false;
    CMPIUint64 usecs = 0;
    bool interval = false;
    char text[kTextSize] = {};  // the 25-character CIM form, terminated
    // The text never changes: one string serves every getStringFormat, and
    // reading a date-time changes nothing (two threads may read one).
    StringObj str{{text, &string_ft}, StringObj::kLongText, true};

    DateTimeObj() = default;
    DateTimeObj(const DateTimeObj &) = delete;
    DateTimeObj &operator=(const DateTimeObj &) = delete;
};

struct InstanceObj {
    CMPIInstance cmpi{};
    bool borrowed = false;
    // Whether getters handed out anything of props since it was last copied:
    // only then must a change keep the shared original (a template instance
    // that is only set and cloned keeps no chain of earlier versions).
    bool lent = false;
    SharedPath path;
    Shared<PropData> props;
    // The last path getObjectPath handed out.
    ObjectPathObj *handed_path = nullptr;
    // What few instances have, behind one pointer to keep instances small:
    // a property filter, and the paths handed out before the last one.
    struct Extras {
        std::optional<std::vector<std::string>> filter;
        std::vector<ObjectPathObj *> earlier_paths;
    };
    std::unique_ptr<Extras> extras;
    Extras &make_extras() {
        if (!extras)
            extras = std::make_unique<Extras>();
        return *extras;
    }
    const std::vector<std::string> *filter() const noexcept {
        return extras && extras->filter ? &*extras->filter : nullptr;
    }
    ~InstanceObj();
};

struct ArgsObj {
    CMPIArgs cmpi{};
    bool borrowed = false;
    NamedValues args;
};

struct ContextObj {
    CMPIContext cmpi{};
    bool borrowed = false;
    NamedValues entries;
};

struct EnumerationObj {
    CMPIEnumeration cmpi{};
    bool borrowed = false;
    ArrayObj *array = nullptr;  // owned, handed out as borrowed by toArray
    CMPICount cursor = 0;
    ~EnumerationObj();
};

struct ResultObj {
    CMPIResult cmpi{};
    bool borrowed = false;
    std::vector<Value> items;
    bool done = false;
    CMPIError *error = nullptr;  // owned clone
    ~ResultObj();
};

extern CMPIArrayFT array_ft;
extern CMPIDateTimeFT date_time_ft;
extern CMPIObjectPathFT object_path_ft;
extern CMPIInstanceFT instance_ft;
extern CMPIArgsFT args_ft;
extern CMPIContextFT context_ft;
extern CMPIEnumerationFT enumeration_ft;
extern CMPIResultFT result_ft;

template <class Obj, class C>
Obj *self(const C *c) noexcept {
    return c ? static_cast<Obj *>(c->hdl) : nullptr;
}

// Constructors of the C++ core (throw std::bad_alloc only).
ObjectPathObj *make_path(SharedPath data, bool borrowed);
ArrayObj *make_array(CMPIType elem_type, CMPICount size);
// A native deep copy of any array; nullptr when it cannot be read.
ArrayObj *copy_array(const CMPIArray *src);
DateTimeObj *make_date_time(CMPIUint64 usecs, bool interval);
EnumerationObj *make_enumeration(ArrayObj *adopted);

// The native path behind op, or nullptr for a path of another implementation.
const ObjectPathObj *native_path(const CMPIObjectPath *op) noexcept;
// Path fields from any object path (native or not); false if it cannot be read.
bool read_path(const CMPIObjectPath *op, SharedPath &out);
std::string path_to_string(const PathData &p);
// Text form of one value (see native_value_to_chars); nullopt without one.
std::optional<std::string> value_text(const CMPIData &d);

}  // namespace xcu::native

#endif
