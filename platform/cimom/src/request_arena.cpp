/*
 * Ties the lifetime of CMPI objects to a request. While an arena is current on a thread, track
 * gives a native object its own function table inside an arena slot, and the arena's destructor
 * releases what is still held. With kCheckOwnership on, released objects stay in memory behind a
 * table of failing calls, so that later use is recorded as a violation. ProviderCall names the
 * provider to blame and opens an arena when none is current. Messages needed beyond any arena go
 * to LooseMessages, which keeps them until released or until their thread ends.
 */
#include "cimom/request_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "xcunative/objects.h"
#include "xcunative/support.h"

namespace xcu::cimom {

namespace {

#ifdef NDEBUG
// A released object is then freed at once and its slot reused.
constexpr bool kCheckOwnership = false;
#else
// Released objects then stay allocated until their arena ends, which costs memory but keeps their
// addresses from being reused while deaths refers to them.
constexpr bool kCheckOwnership = true;
#endif

// The innermost open arena of this thread; null outside of a request.
thread_local RequestArena *current = nullptr;
// The one attachThread opened; a thread that ends without detachThread
// releases it when it ends.
thread_local std::unique_ptr<RequestArena> thread_arena;
// The provider being called on this thread and the result it returns into.
thread_local const std::string *calling_provider = nullptr;
thread_local const CMPIResult *watched_result = nullptr;

// The message of a call made outside a request (from a provider's own thread
// that did not attach) is the broker's, like every status message, and must
// outlive the call's arena: it lives until the provider releases it or its
// thread ends, as sfcb keeps what a thread made until the thread ends.
class LooseMessages {
   public:
    static CMPIString *make(const char *text) {
        return adopt(native_new_CMPIString(text, nullptr));
    }

    // Swaps in a table whose release also takes the message off live_, so that one released by the
    // provider is not released again when the thread ends. The first string to arrive supplies the
    // native table and so must still carry it.
    static CMPIString *adopt(CMPIString *s) {
        if (s == nullptr || s->ft == &table_)
            return s;
        std::call_once(once_, [s] {
            native_ = s->ft;
            table_ = *s->ft;
            table_.release = release;
        });
        s->ft = &table_;
        std::lock_guard<std::mutex> lock(mutex_);
        // Using mine here also brings it into being on this thread, which is what makes its
        // destructor run when the thread ends.
        live_.emplace(s, &mine);
        return s;
    }

    // live_ is shared between threads, so only the messages booked under this thread's object are
    // taken out. They are released after the mutex is let go.
    ~LooseMessages() {
        std::vector<CMPIString *> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = live_.begin(); it != live_.end();) {
                if (it->second == this) {
                    left.push_back(it->first);
                    it = live_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (CMPIString *s : left) {
            s->ft = native_;
            s->ft->release(s);
        }
    }

   private:
    // May run on a different thread from the one that made the message, which is why the books are
    // one shared map under a mutex and not a list per thread.
    static CMPIStatus release(CMPIString *s) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            live_.erase(s);
        }
        // The native table has to be back before the next call, or release would call itself
        // without end.
        s->ft = native_;
        return s->ft->release(s);
    }

    static thread_local LooseMessages mine;
    static inline std::mutex mutex_;
    static inline std::unordered_map<CMPIString *, LooseMessages *> live_;
    static inline std::once_flag once_;
    static inline CMPIStringFT *native_ = nullptr;
    static inline CMPIStringFT table_{};
};

thread_local LooseMessages LooseMessages::mine;

// Guards the books of the ownership checks (every arena's and the dead
// objects); an arena's slots have a mutex of their own.
std::mutex checks_mutex;
// Keeps the arena the object belonged to, so that a late call is booked there even if another
// arena is current when it happens.
struct Death {
    RequestArena *arena;
    const char *why;
};
// Holds object addresses and bare arena pointers, so ~RequestArena erases its entries before
// either goes away.
std::unordered_map<const void *, Death> deaths;

constexpr const char *kReleased = "after it was released";
constexpr const char *kOwnerReleased = "after its owner was released";

const char *kind_name(const CMPIInstance *) { return "CMPIInstance"; }
const char *kind_name(const CMPIObjectPath *) { return "CMPIObjectPath"; }
const char *kind_name(const CMPIArgs *) { return "CMPIArgs"; }
const char *kind_name(const CMPIString *) { return "CMPIString"; }
const char *kind_name(const CMPIArray *) { return "CMPIArray"; }
const char *kind_name(const CMPIDateTime *) { return "CMPIDateTime"; }
const char *kind_name(const CMPIEnumeration *) { return "CMPIEnumeration"; }

// A call of a dead object: a violation, and the call fails.
void report_dead(const void *o, const char *call) {
    std::lock_guard<std::mutex> lock(checks_mutex);
    auto it = deaths.find(o);
    // An object without an entry is booked to the current arena. With no arena at all the call
    // still fails, but leaves no record.
    RequestArena *arena = it != deaths.end() ? it->second.arena : current;
    if (arena)
        arena->violation(std::string(call) + " " +
                         (it != deaths.end() ? it->second.why : kReleased));
}

// The return value of a dead call: a failed status, data marked CMPI_badValue, or else an empty
// value, such as null for a pointer and 0 for a count.
template <typename R>
R failed() {
    if constexpr (std::is_same_v<R, CMPIStatus>) {
        return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    } else if constexpr (std::is_same_v<R, CMPIData>) {
        CMPIData d{};
        d.state = CMPI_badValue;
        return d;
    } else {
        return R{};
    }
}
// For an exact match a plain overload is preferred to the template below, so status and name
// arguments get a defined value while all other arguments fall through to the empty template.
inline void fail_out(CMPIStatus *rc) {
    if (rc)
        *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
}
inline void fail_out(CMPIString **name) {
    if (name)
        *name = nullptr;
}
template <typename A>
void fail_out(A) {}

// Carries a string literal as a template argument, which a pointer to a literal cannot be. Each
// name thus gets a function of its own, and the call needs no other place to find its name.
template <size_t N>
struct CallName {
    char text[N];
    constexpr CallName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <CallName Name, typename F>
struct DeadCall;
// Splitting the member's own signature gives a replacement of exactly the type the table expects,
// without a cast. It uses the object's address only and does not read the object.
template <CallName Name, typename R, typename Self, typename... A>
struct DeadCall<Name, R (*)(Self, A...)> {
    static R call(Self o, A... a) {
        report_dead(o, Name.text);
        (fail_out(a), ...);
        return failed<R>();
    }
};

template <typename T>
using TableOf = std::remove_pointer_t<decltype(T::ft)>;
template <typename T>
struct Kind;

void lend_data(RequestArena &arena, void *owner, const CMPIData &d);

// A getter that records the object it hands out as an element of its owner
// (a tracked object, since only those have this table).
template <typename T, auto Member, typename F>
struct Lending;
// The native getter runs first, outside the mutex; only the booking is guarded. The element is
// booked with the arena of its owner, found through the owner's slot, which need not be the
// current arena.
template <typename T, auto Member, typename Self, typename... A>
struct Lending<T, Member, CMPIData (*)(Self, A...)> {
    static CMPIData call(Self o, A... a) {
        CMPIData d = (Kind<T>::native->*Member)(o, a...);
        std::lock_guard<std::mutex> lock(checks_mutex);
        lend_data(*Kind<T>::slot_of(o).arena, const_cast<T *>(o), d);
        return d;
    }
};
// The member access yields a reference to the function pointer, which must be stripped before the
// specialization above can match.
template <typename T, auto Member>
constexpr auto lending =
    Lending<T, Member, std::remove_cvref_t<decltype(std::declval<TableOf<T> &>().*Member)>>::call;

// For kind "CMPIArray" and member getSize the reported name is "CMPIArray.getSize".
#define XCU_DEAD(table, kind, member) \
    table.member = DeadCall<kind "." #member, decltype(table.member)>::call

// init fills the dead table with a copy of the native one before calling this. A function member
// not listed here would therefore keep its native code, and a call of it on a dead object would go
// through unrecorded. The same holds for the other overloads.
void make_dead(CMPIInstanceFT &t) {
    XCU_DEAD(t, "CMPIInstance", release);
    XCU_DEAD(t, "CMPIInstance", clone);
    XCU_DEAD(t, "CMPIInstance", getProperty);
    XCU_DEAD(t, "CMPIInstance", getPropertyAt);
    XCU_DEAD(t, "CMPIInstance", getPropertyCount);
    XCU_DEAD(t, "CMPIInstance", setProperty);
    XCU_DEAD(t, "CMPIInstance", getObjectPath);
    XCU_DEAD(t, "CMPIInstance", setPropertyFilter);
    XCU_DEAD(t, "CMPIInstance", setObjectPath);
    XCU_DEAD(t, "CMPIInstance", setPropertyWithOrigin);
}
void make_dead(CMPIObjectPathFT &t) {
    XCU_DEAD(t, "CMPIObjectPath", release);
    XCU_DEAD(t, "CMPIObjectPath", clone);
    XCU_DEAD(t, "CMPIObjectPath", setNameSpace);
    XCU_DEAD(t, "CMPIObjectPath", getNameSpace);
    XCU_DEAD(t, "CMPIObjectPath", setHostname);
    XCU_DEAD(t, "CMPIObjectPath", getHostname);
    XCU_DEAD(t, "CMPIObjectPath", setClassName);
    XCU_DEAD(t, "CMPIObjectPath", getClassName);
    XCU_DEAD(t, "CMPIObjectPath", addKey);
    XCU_DEAD(t, "CMPIObjectPath", getKey);
    XCU_DEAD(t, "CMPIObjectPath", getKeyAt);
    XCU_DEAD(t, "CMPIObjectPath", getKeyCount);
    XCU_DEAD(t, "CMPIObjectPath", setNameSpaceFromObjectPath);
    XCU_DEAD(t, "CMPIObjectPath", setHostAndNameSpaceFromObjectPath);
    XCU_DEAD(t, "CMPIObjectPath", getClassQualifier);
    XCU_DEAD(t, "CMPIObjectPath", getPropertyQualifier);
    XCU_DEAD(t, "CMPIObjectPath", getMethodQualifier);
    XCU_DEAD(t, "CMPIObjectPath", getParameterQualifier);
    XCU_DEAD(t, "CMPIObjectPath", toString);
}
void make_dead(CMPIArgsFT &t) {
    XCU_DEAD(t, "CMPIArgs", release);
    XCU_DEAD(t, "CMPIArgs", clone);
    XCU_DEAD(t, "CMPIArgs", addArg);
    XCU_DEAD(t, "CMPIArgs", getArg);
    XCU_DEAD(t, "CMPIArgs", getArgAt);
    XCU_DEAD(t, "CMPIArgs", getArgCount);
}
void make_dead(CMPIStringFT &t) {
    XCU_DEAD(t, "CMPIString", release);
    XCU_DEAD(t, "CMPIString", clone);
    XCU_DEAD(t, "CMPIString", getCharPtr);
}
void make_dead(CMPIArrayFT &t) {
    XCU_DEAD(t, "CMPIArray", release);
    XCU_DEAD(t, "CMPIArray", clone);
    XCU_DEAD(t, "CMPIArray", getSize);
    XCU_DEAD(t, "CMPIArray", getSimpleType);
    XCU_DEAD(t, "CMPIArray", getElementAt);
    XCU_DEAD(t, "CMPIArray", setElementAt);
}
void make_dead(CMPIDateTimeFT &t) {
    XCU_DEAD(t, "CMPIDateTime", release);
    XCU_DEAD(t, "CMPIDateTime", clone);
    XCU_DEAD(t, "CMPIDateTime", getBinaryFormat);
    XCU_DEAD(t, "CMPIDateTime", getStringFormat);
    XCU_DEAD(t, "CMPIDateTime", isInterval);
}
void make_dead(CMPIEnumerationFT &t) {
    XCU_DEAD(t, "CMPIEnumeration", release);
    XCU_DEAD(t, "CMPIEnumeration", clone);
    XCU_DEAD(t, "CMPIEnumeration", getNext);
    XCU_DEAD(t, "CMPIEnumeration", hasNext);
    XCU_DEAD(t, "CMPIEnumeration", toArray);
}

#undef XCU_DEAD

CMPIArray *lend_array(const CMPIEnumeration *en, CMPIStatus *rc);

void make_lending(CMPIInstanceFT &t) {
    t.getProperty = lending<CMPIInstance, &CMPIInstanceFT::getProperty>;
    t.getPropertyAt = lending<CMPIInstance, &CMPIInstanceFT::getPropertyAt>;
}
void make_lending(CMPIObjectPathFT &t) {
    t.getKey = lending<CMPIObjectPath, &CMPIObjectPathFT::getKey>;
    t.getKeyAt = lending<CMPIObjectPath, &CMPIObjectPathFT::getKeyAt>;
}
void make_lending(CMPIArgsFT &t) {
    t.getArg = lending<CMPIArgs, &CMPIArgsFT::getArg>;
    t.getArgAt = lending<CMPIArgs, &CMPIArgsFT::getArgAt>;
}
// There is nothing to replace for strings, but init calls make_lending for whatever kind it sets
// up, so the overload has to exist.
void make_lending(CMPIStringFT &) {}
void make_lending(CMPIArrayFT &t) {
    t.getElementAt = lending<CMPIArray, &CMPIArrayFT::getElementAt>;
}
void make_lending(CMPIDateTimeFT &) {}
void make_lending(CMPIEnumerationFT &t) {
    t.getNext = lending<CMPIEnumeration, &CMPIEnumerationFT::getNext>;
    t.toArray = lend_array;
}

// The tables of one object kind. All native objects of a kind share one
// native table; a tracked one gets a copy of the live table in its slot (its
// own release, and with the checks getters that record their elements), a
// dead one the dead table.
template <typename T>
struct Kind {
    using Table = TableOf<T>;
    using Slot = RequestArena::Slot;
    static inline const Table *native = nullptr;
    static inline Table live{};
    static inline Table dead{};
    static inline std::once_flag once;

    // The first table passed in is kept as the native one for good, so it must come from an
    // untracked object; init_kinds sees to that before the first arena becomes current. live
    // starts as a full copy, so the members not replaced behave as before.
    static void init(const Table *ft) {
        std::call_once(once, [ft] {
            native = ft;
            live = *ft;
            live.release = release;
            dead = *ft;
            if constexpr (kCheckOwnership) {
                make_lending(live);
                make_dead(dead);
            }
        });
    }

    // The slot of a tracked object, whose table is the slot's.
    static Slot &slot_of(const T *o) { return *reinterpret_cast<Slot *>(o->ft); }
    // Compares the release function and not the table's address, because each tracked object has
    // its own copy of the table. This must hold before slot_of is used: its cast is valid only if
    // ft points at the table at the start of a slot.
    static bool is_tracked(const T *o) { return o->ft->release == release; }

    // With the checks the object merely goes dead and its slot stays filled, so release_left frees
    // it when the arena ends. Without them it is freed here and the slot is given back.
    static CMPIStatus release(T *o) {
        Slot &slot = slot_of(o);
        RequestArena *arena = slot.arena;
        if constexpr (kCheckOwnership) {
            std::lock_guard<std::mutex> lock(checks_mutex);
            // An object already returned is the host's, so the release is recorded but not carried
            // out. The caller still gets CMPI_RC_OK, and the object stays usable.
            if (const char *call = arena->returned_through(o)) {
                arena->violation(std::string(kind_name(o)) +
                                 ".release of an object returned through " + call);
                return native::status(CMPI_RC_OK);
            }
            // Kept until the request ends, so that later calls are seen.
            o->ft = &dead;
            deaths[o] = {arena, kReleased};
            arena->released(o);
            arena->bury_elements(o);
            return native::status(CMPI_RC_OK);
        }
        // The object must leave the slot's table before forget, since the freed slot may be
        // refilled at once by another add. It also makes the last call reach the native release
        // and not this function again.
        o->ft = const_cast<Table *>(native);
        arena->forget(slot);
        return o->ft->release(o);
    }

    // The arena's release at the end of the request.
    static void release_left(void *p) {
        // Puts the native table back first, whether the object is still live or already dead;
        // through the slot's table the call would come back to release.
        T *o = static_cast<T *>(p);
        o->ft = const_cast<Table *>(native);
        o->ft->release(o);
    }

    // Without an object or a current arena the pointer comes back unchanged, and the object stays
    // the caller's to release. The same pointer is returned in the tracked case too, with only its
    // table changed.
    static T *track(T *o) {
        if (!o || !current)
            return o;
        init(o->ft);
        if (o->ft != native)
            return o;  // not a native object, or tracked already: left alone
        Slot &slot = current->add(o, release_left);
        o->ft = new (&slot.table) Table(live);
        return o;
    }

    // An element taken from a tracked owner (of arena) dies with it. Called
    // with checks_mutex held.
    static void lend(RequestArena &arena, void *owner, T *e) {
        // Skips elements with any other table: a tracked one has a lifetime of its own, and a dead
        // one is booked already.
        if (e && e->ft == native)
            arena.lent(owner, e, kill);
    }
    // Called with checks_mutex held, by the owner's release; tracked
    // elements live on.
    static void kill(void *p, RequestArena *arena) {
        T *e = static_cast<T *>(p);
        // An element taken twice from its owner is listed twice. On the second round it already
        // has the dead table and must not be booked again.
        if (e->ft != native)
            return;
        e->ft = &dead;
        deaths[p] = {arena, kOwnerReleased};
        arena->dead_element(p, revive);
    }
    // Undoes kill when the arena ends. Such an element has no slot, so release_left would not
    // restore its table.
    static void revive(void *p) { static_cast<T *>(p)->ft = const_cast<Table *>(native); }

    // What a provider returns through its result belongs to the host.
    static void give(T *o, const char *call) {
        if (!o)
            return;
        std::lock_guard<std::mutex> lock(checks_mutex);
        // The object can still be read here because dead ones are not freed before their arena
        // ends. The violation goes to the arena that booked the death, for instance one where the
        // provider released an instance and then returned it.
        if (o->ft == &dead) {
            auto it = deaths.find(o);
            if (it != deaths.end() && it->second.arena) {
                it->second.arena->violation(std::string(call) + " of a " + kind_name(o) + " " +
                                            it->second.why);
            }
            return;
        }
        // Only what the broker made or lent is watched: a provider's own
        // copies are its own business.
        if (is_tracked(o))
            slot_of(o).arena->returned(o, call);
        else if (current && current->is_lent(o))
            current->returned(o, call);
    }
};

CMPIArray *lend_array(const CMPIEnumeration *en, CMPIStatus *rc) {
    // Goes to the native table directly, since toArray in the live table is this very function.
    CMPIArray *a = Kind<CMPIEnumeration>::native->toArray(en, rc);
    std::lock_guard<std::mutex> lock(checks_mutex);
    Kind<CMPIArray>::lend(*Kind<CMPIEnumeration>::slot_of(en).arena,
                          const_cast<CMPIEnumeration *>(en), a);
    return a;
}

void lend_data(RequestArena &arena, void *owner, const CMPIData &d) {
    // A null value has no object behind it, so the union must not be read as a pointer.
    if (d.state & CMPI_nullValue)
        return;
    // Tested before the switch, because an array's type combines this flag with the element type
    // and would match none of the cases.
    if (d.type & CMPI_ARRAY) {
        Kind<CMPIArray>::lend(arena, owner, d.value.array);
        return;
    }
    switch (d.type) {
        case CMPI_instance:
            Kind<CMPIInstance>::lend(arena, owner, d.value.inst);
            break;
        case CMPI_ref:
            Kind<CMPIObjectPath>::lend(arena, owner, d.value.ref);
            break;
        case CMPI_args:
            Kind<CMPIArgs>::lend(arena, owner, d.value.args);
            break;
        case CMPI_string:
            Kind<CMPIString>::lend(arena, owner, d.value.string);
            break;
        case CMPI_dateTime:
            Kind<CMPIDateTime>::lend(arena, owner, d.value.dateTime);
            break;
        case CMPI_enumeration:
            Kind<CMPIEnumeration>::lend(arena, owner, d.value.Enum);
            break;
        default:
            break;
    }
}

// Installed with the checks on, it books objects as returned, so that a later release of them is
// caught in Kind::release. Only the result handed to the current provider call counts; other
// results and calls outside of one are passed over.
void watch_result(const CMPIResult *rslt, const CMPIValue *value, CMPIType type, const char *call) {
    if (!current || !calling_provider || rslt != watched_result || !value)
        return;
    if (type & CMPI_ARRAY) {
        Kind<CMPIArray>::give(value->array, call);
        return;
    }
    switch (type) {
        case CMPI_instance:
            Kind<CMPIInstance>::give(value->inst, call);
            break;
        case CMPI_ref:
            Kind<CMPIObjectPath>::give(value->ref, call);
            break;
        case CMPI_args:
            Kind<CMPIArgs>::give(value->args, call);
            break;
        case CMPI_string:
            Kind<CMPIString>::give(value->string, call);
            break;
        case CMPI_dateTime:
            Kind<CMPIDateTime>::give(value->dateTime, call);
            break;
        case CMPI_enumeration:
            Kind<CMPIEnumeration>::give(value->Enum, call);
            break;
        default:
            break;
    }
}

// The native tables, learnt from one object of each kind, before any is
// tracked; and the watch over results.
void init_kinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        // These samples are released at the end of the block. Only the pointers to their tables
        // are kept, which relies on the tables being shared by the kind and not owned by the
        // object.
        native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("a", "b", nullptr));
        native::Owned<CMPIInstance> in(native_new_CMPIInstance(op.get(), nullptr));
        native::Owned<CMPIArgs> ar(native_new_CMPIArgs(nullptr));
        native::Owned<CMPIString> s(native_new_CMPIString("", nullptr));
        native::Owned<CMPIArray> a(native_new_CMPIArray(0, CMPI_uint8, nullptr));
        native::Owned<CMPIDateTime> d(native_new_CMPIDateTime_fromBinary(0, 1, nullptr));
        native::Owned<CMPIEnumeration> e(native_new_CMPIEnumeration(nullptr, nullptr));
        Kind<CMPIObjectPath>::init(op->ft);
        Kind<CMPIInstance>::init(in->ft);
        Kind<CMPIArgs>::init(ar->ft);
        Kind<CMPIString>::init(s->ft);
        Kind<CMPIArray>::init(a->ft);
        Kind<CMPIDateTime>::init(d->ft);
        Kind<CMPIEnumeration>::init(e->ft);
        if constexpr (kCheckOwnership)
            native_set_result_watch(watch_result);
    });
}

}  // namespace

// The tables are learnt before this arena becomes current. The arena that was current is
// remembered, so arenas nest.
RequestArena::RequestArena() : previous_(current) {
    init_kinds();
    current = this;
}

// Has to run on the thread that opened the arena and in reverse order of opening, because it makes
// previous_ current again.
RequestArena::~RequestArena() {
    if constexpr (kCheckOwnership) {
        std::lock_guard<std::mutex> lock(checks_mutex);
        // Elements get their native table back before the owners holding them are released below,
        // so that native code does not meet the dead table.
        for (const auto &[o, revive] : dead_elements_) {
            revive(o);
            deaths.erase(o);
        }
        for (const Slot &s : slots_) deaths.erase(s.object);
    }
    // Swapping a deque leaves its elements where they are, so the tables that objects still point
    // to stay valid through the loop. The releases then run without the mutex.
    std::deque<Slot> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(slots_);
        free_slots_.clear();
    }
    current = previous_;
    for (const Slot &s : left) {
        // A slot emptied by forget has a null object and was dealt with already.
        if (s.object)
            s.release(s.object);
    }
}

RequestArena::Slot &RequestArena::add(void *object, Releaser r) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot *slot = nullptr;
    if (free_slots_.empty()) {
        // slots_ is a deque because growing it at the end does not move existing elements. Tracked
        // objects point into their slots, so a container that moves them would leave those
        // pointers dangling.
        slot = &slots_.emplace_back();
    } else {
        slot = free_slots_.back();
        free_slots_.pop_back();
    }
    slot->object = object;
    slot->release = r;
    slot->arena = this;
    ++tracked_;
    return *slot;
}

// Takes the object off the books without releasing it; the caller does that. The slot stays in
// slots_ and waits in free_slots_ for the next add.
void RequestArena::forget(Slot &slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.object = nullptr;
    free_slots_.push_back(&slot);
    --tracked_;
}

// Takes no lock itself: the callers hold checks_mutex. The prefix is the provider being called on
// this thread, giving for example "provider P: CMPIArray.getSize after it was released".
void RequestArena::violation(std::string text) {
    violations_.push_back(calling_provider ? "provider " + *calling_provider + ": " + text
                                           : std::move(text));
}

const char *RequestArena::returned_through(void *object) const {
    auto it = returned_.find(object);
    return it == returned_.end() ? nullptr : it->second;
}

// Adds one entry for each time the element is taken. bury_elements leaves lent_elements_ as it is,
// which does no harm because give tests for the dead table before it asks is_lent.
void RequestArena::lent(void *owner, void *element, Killer kill) {
    lent_[owner].emplace_back(element, kill);
    lent_elements_.insert(element);
}

bool RequestArena::is_lent(void *object) const { return lent_elements_.count(object) != 0; }

void RequestArena::bury_elements(void *owner) {
    auto it = lent_.find(owner);
    if (it == lent_.end())
        return;
    // An element returned to the host is reported, as the release of its owner takes it along, and
    // it is marked dead like the others.
    for (const auto &[element, kill] : it->second) {
        if (const char *call = returned_through(element))
            violation("release of the owner of an object returned through " + std::string(call));
        kill(element, this);
    }
    lent_.erase(it);
}

void RequestArena::released(void *object) { released_.insert(object); }

void RequestArena::dead_element(void *element, Releaser revive) {
    dead_elements_.emplace_back(element, revive);
}

CMPIInstance *RequestArena::track(CMPIInstance *o) { return Kind<CMPIInstance>::track(o); }
CMPIObjectPath *RequestArena::track(CMPIObjectPath *o) { return Kind<CMPIObjectPath>::track(o); }
CMPIArgs *RequestArena::track(CMPIArgs *o) { return Kind<CMPIArgs>::track(o); }
CMPIString *RequestArena::track(CMPIString *o) { return Kind<CMPIString>::track(o); }
CMPIArray *RequestArena::track(CMPIArray *o) { return Kind<CMPIArray>::track(o); }
CMPIDateTime *RequestArena::track(CMPIDateTime *o) { return Kind<CMPIDateTime>::track(o); }
CMPIEnumeration *RequestArena::track(CMPIEnumeration *o) { return Kind<CMPIEnumeration>::track(o); }

namespace {

// Every CMPI function table starts with its version and release, so that
// the release of any table can be read to see whether it is a tracked one.
template <typename T>
const void *native_of(const void *ft) {
    decltype(TableOf<T>::release) release = nullptr;
    // Copied bytewise because the kind behind ft is not known yet, so the table cannot simply be
    // read as a table of T.
    std::memcpy(&release, static_cast<const char *>(ft) + offsetof(TableOf<T>, release),
                sizeof release);
    // The dead table needs a test by address, since with the checks its release is a failing call
    // and not Kind<T>::release.
    if (ft == &Kind<T>::dead || release == Kind<T>::release)
        return Kind<T>::native;
    return nullptr;
}

}  // namespace

// Maps the table of a tracked or dead object back to its kind's native table, so that objects can
// be compared by kind. Any other table is returned unchanged.
const void *RequestArena::native_table(const void *ft) {
    for (const void *n :
         {native_of<CMPIInstance>(ft), native_of<CMPIObjectPath>(ft), native_of<CMPIArgs>(ft),
          native_of<CMPIString>(ft), native_of<CMPIArray>(ft), native_of<CMPIDateTime>(ft),
          native_of<CMPIEnumeration>(ft)}) {
        if (n)
            return n;
    }
    return ft;
}

// A second call on the same thread keeps the arena already open, so calls are not counted and one
// close_for_thread ends it.
void RequestArena::open_for_thread() {
    if (!thread_arena)
        thread_arena = std::make_unique<RequestArena>();
}

void RequestArena::close_for_thread() { thread_arena.reset(); }

bool RequestArena::in_request() { return current != nullptr; }

// Within a request the message is left as it is; outside of one it is handed to LooseMessages so
// that it survives the call.
CMPIString *RequestArena::outliving(CMPIString *message) {
    return current ? message : LooseMessages::adopt(message);
}

size_t RequestArena::tracked_count() {
    if (!current)
        return 0;
    std::lock_guard<std::mutex> lock(checks_mutex);
    std::lock_guard<std::mutex> slots(current->mutex_);
    // Both builds agree. With the checks a release leaves tracked_ alone and adds to released_: 5
    // tracked and 2 released give 5 - 2. Without them forget lowers tracked_ and released_ stays
    // empty: 3 - 0. The mutexes are taken with checks_mutex first, an order to keep elsewhere.
    return current->tracked_ - current->released_.size();
}

// Opens an arena of its own only when none is current. The provider's name is kept by address, so
// the string must outlive this object. The earlier values are saved because a provider's call may
// lead to another provider on the same thread.
RequestArena::ProviderCall::ProviderCall(const std::string &provider, const CMPIResult *result)
    : own_(current ? nullptr : std::make_unique<RequestArena>()),
      previous_provider_(calling_provider),
      previous_result_(watched_result) {
    calling_provider = &provider;
    watched_result = result;
}

// Runs before the members are destroyed, so an arena in own_ releases its objects after the outer
// provider and result are back in place.
RequestArena::ProviderCall::~ProviderCall() {
    calling_provider = previous_provider_;
    watched_result = previous_result_;
}

// Call it before this object goes away, because the violations and perhaps the message live in
// own_. If the arena belongs to an outer request, the status passes through unchanged and the
// violations stay with that arena.
CMPIStatus RequestArena::ProviderCall::checked(CMPIStatus st) {
    if (!own_)
        return st;
    if (!own_->violations_.empty()) {
        // A violation turns even a successful status into a failure, and only the first one is
        // reported.
        return CMPIStatus{CMPI_RC_ERR_FAILED,
                          LooseMessages::make(own_->violations_.front().c_str())};
    }
    // The message may be tracked by own_ and would then be released with it, so the caller gets a
    // copy that lasts longer.
    if (st.msg)
        st.msg = LooseMessages::make(std::string(native::text_of(st.msg)).c_str());
    return st;
}

}  // namespace xcu::cimom
