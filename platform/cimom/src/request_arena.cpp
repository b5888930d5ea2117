#include "cimom/request_arena.h"

#include <memory>
#include <mutex>
#include <vector>

namespace xcu::cimom {

namespace {

thread_local RequestArena *current = nullptr;
// The one attachThread opened; a thread that ends without detachThread
// releases it when it ends.
thread_local std::unique_ptr<RequestArena> thread_arena;

// Which arena holds a tracked object: an object may be released on another
// thread than the one that made it.
std::mutex owners_mutex;
std::unordered_map<void *, RequestArena *> owners;

// One tracked table per object kind: a copy of the native table with its
// own release. All native objects of a kind share one table.
template <typename T, typename FT>
struct Tracked {
    static inline FT *native = nullptr;
    static inline FT table{};
    static inline std::once_flag once;

    static CMPIStatus release(T *o) {
        {
            std::lock_guard<std::mutex> lock(owners_mutex);
            auto it = owners.find(o);
            if (it != owners.end()) {
                it->second->forget(o);
                owners.erase(it);
            }
        }
        o->ft = native;
        return o->ft->release(o);
    }

    // The arena's release at the end of the request.
    static void release_left(void *p) {
        T *o = static_cast<T *>(p);
        o->ft = native;
        o->ft->release(o);
    }

    static T *track(T *o) {
        if (!o || !current)
            return o;
        std::call_once(once, [o] {
            native = o->ft;
            table = *o->ft;
            table.release = release;
        });
        if (o->ft != native)
            return o;  // not a native object: left alone
        o->ft = &table;
        std::lock_guard<std::mutex> lock(owners_mutex);
        owners[o] = current;
        current->add(o, release_left);
        return o;
    }
};

}  // namespace

RequestArena::RequestArena() : previous_(current) { current = this; }

RequestArena::~RequestArena() {
    std::unordered_map<void *, Releaser> left;
    {
        std::lock_guard<std::mutex> lock(owners_mutex);
        for (const auto &[o, _] : objects_) owners.erase(o);
        left.swap(objects_);
    }
    current = previous_;
    for (const auto &[o, release] : left) release(o);
}

void RequestArena::add(void *object, Releaser r) { objects_[object] = r; }
void RequestArena::forget(void *object) { objects_.erase(object); }

CMPIInstance *RequestArena::track(CMPIInstance *o) {
    return Tracked<CMPIInstance, CMPIInstanceFT>::track(o);
}
CMPIObjectPath *RequestArena::track(CMPIObjectPath *o) {
    return Tracked<CMPIObjectPath, CMPIObjectPathFT>::track(o);
}
CMPIArgs *RequestArena::track(CMPIArgs *o) { return Tracked<CMPIArgs, CMPIArgsFT>::track(o); }
CMPIString *RequestArena::track(CMPIString *o) {
    return Tracked<CMPIString, CMPIStringFT>::track(o);
}
CMPIArray *RequestArena::track(CMPIArray *o) { return Tracked<CMPIArray, CMPIArrayFT>::track(o); }
CMPIDateTime *RequestArena::track(CMPIDateTime *o) {
    return Tracked<CMPIDateTime, CMPIDateTimeFT>::track(o);
}
CMPIEnumeration *RequestArena::track(CMPIEnumeration *o) {
    return Tracked<CMPIEnumeration, CMPIEnumerationFT>::track(o);
}

const void *RequestArena::native_table(const void *ft) {
    if (ft == &Tracked<CMPIInstance, CMPIInstanceFT>::table)
        return Tracked<CMPIInstance, CMPIInstanceFT>::native;
    if (ft == &Tracked<CMPIObjectPath, CMPIObjectPathFT>::table)
        return Tracked<CMPIObjectPath, CMPIObjectPathFT>::native;
    if (ft == &Tracked<CMPIArgs, CMPIArgsFT>::table)
        return Tracked<CMPIArgs, CMPIArgsFT>::native;
    if (ft == &Tracked<CMPIString, CMPIStringFT>::table)
        return Tracked<CMPIString, CMPIStringFT>::native;
    if (ft == &Tracked<CMPIArray, CMPIArrayFT>::table)
        return Tracked<CMPIArray, CMPIArrayFT>::native;
    if (ft == &Tracked<CMPIDateTime, CMPIDateTimeFT>::table)
        return Tracked<CMPIDateTime, CMPIDateTimeFT>::native;
    if (ft == &Tracked<CMPIEnumeration, CMPIEnumerationFT>::table) {
        return Tracked<CMPIEnumeration, CMPIEnumerationFT>::native;
    }
    return ft;
}

void RequestArena::open_for_thread() {
    if (!thread_arena)
        thread_arena = std::make_unique<RequestArena>();
}

void RequestArena::close_for_thread() { thread_arena.reset(); }

size_t RequestArena::tracked_count() {
    if (!current)
        return 0;
    std::lock_guard<std::mutex> lock(owners_mutex);
    return current->objects_.size();
}

}  // namespace xcu::cimom
