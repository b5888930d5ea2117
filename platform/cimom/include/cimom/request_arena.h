// Objects a provider makes through the broker belong to the broker (CMPI's
// memory rule): what the provider has not released itself when the request
// ends is released then. A RequestArena covers one request on one thread;
// attachThread opens one for a provider's own thread, detachThread closes it.
//
// A tracked object gets a copy of its function table whose release first
// forgets the object, so that an early release by the provider and the
// arena's release at the end never both happen. Objects made while no arena
// is open on the thread are not tracked.
#pragma once

#include <cmpift.h>

#include <unordered_map>

namespace xcu::cimom {

class RequestArena {
   public:
    RequestArena();   // becomes the thread's current arena
    ~RequestArena();  // releases what is left, the previous arena is current again
    RequestArena(const RequestArena &) = delete;
    RequestArena &operator=(const RequestArena &) = delete;

    // Hands an object made for a provider to the thread's arena (if any) and
    // returns it.
    static CMPIInstance *track(CMPIInstance *o);
    static CMPIObjectPath *track(CMPIObjectPath *o);
    static CMPIArgs *track(CMPIArgs *o);
    static CMPIString *track(CMPIString *o);
    static CMPIArray *track(CMPIArray *o);
    static CMPIDateTime *track(CMPIDateTime *o);
    static CMPIEnumeration *track(CMPIEnumeration *o);

    // For attachThread and detachThread: an arena bound to the calling thread.
    static void open_for_thread();
    static void close_for_thread();

    // The native function table behind a tracked one (ft itself otherwise).
    static const void *native_table(const void *ft);

    // Number of objects tracked by the thread's arena (for tests).
    static size_t tracked_count();

    using Releaser = void (*)(void *);
    void add(void *object, Releaser r);
    void forget(void *object);

   private:
    RequestArena *previous_;
    std::unordered_map<void *, Releaser> objects_;
};

}  // namespace xcu::cimom
