// Objects a provider makes through the broker belong to the broker (CMPI's
// memory rule): what the provider has not released itself when the request
// ends is released then. A RequestArena covers one request on one thread;
// attachThread opens one for a provider's own thread, detachThread closes it.
//
// A tracked object gets a copy of its function table of its own, kept in the
// arena's slot for it: its release finds the slot from the table alone (no
// lookup) and first forgets the object, so that an early release by the
// provider and the arena's release at the end never both happen. Objects
// made while no arena is open on the thread are not tracked.
//
// Ownership checks (builds with assertions, the test build): the host's
// rules, which sfcb relies on, are enforced where the stand-in would copy
// and so forgive. An object a provider hands back through its result
// (returnData, returnInstance, returnObjectPath) belongs to the host from
// then on; a released object, and every element taken from it (getNext,
// getProperty, getKey, getArg, getElementAt, toArray), is dead. Releasing a
// returned object, or calling anything of a dead one, is a violation: the
// object is kept until the request ends, the call fails, and the violation,
// naming the call, fails the request.
#pragma once

#include <cmpift.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

    // A status message handed to a caller on a thread without an arena (a
    // provider's own thread that did not attach) is the broker's, like every
    // status message: it lives until the caller releases it or the thread
    // ends. Elsewhere it is returned as it is.
    static CMPIString *outliving(CMPIString *message);
    // True while a request (or an attached thread) has the thread's arena.
    static bool in_request();
    // The native function table behind a tracked one (ft itself otherwise).
    static const void *native_table(const void *ft);

    // Number of objects tracked by the thread's arena (for tests).
    static size_t tracked_count();

    // A call into provider `provider` that returns into `result`: what it
    // returns there is watched by the ownership checks. Outside a request
    // (no arena on the thread) the call opens one of its own, which ends with
    // it.
    class ProviderCall {
       public:
        ProviderCall(const std::string &provider, const CMPIResult *result);
        ~ProviderCall();
        ProviderCall(const ProviderCall &) = delete;
        ProviderCall &operator=(const ProviderCall &) = delete;

        // The provider's answer. With an arena of its own, the message is
        // copied out of it, and a violation in it fails the call.
        CMPIStatus checked(CMPIStatus st);

       private:
        std::unique_ptr<RequestArena> own_;
        const std::string *previous_provider_;
        const CMPIResult *previous_result_;
    };

    // The violations of the ownership checks so far, one text each.
    const std::vector<std::string> &violations() const { return violations_; }

    using Releaser = void (*)(void *);
    // What the arena keeps of a tracked object; table comes first, so that
    // the object's table pointer is the slot's address.
    struct Slot {
        union Table {
            CMPIInstanceFT instance;
            CMPIObjectPathFT path;
            CMPIArgsFT args;
            CMPIStringFT string;
            CMPIArrayFT array;
            CMPIDateTimeFT date_time;
            CMPIEnumerationFT enumeration;
        } table;
        void *object;
        Releaser release;  // the arena's release at the end
        RequestArena *arena;
    };
    // The slot for an object, whose table the caller fills in; a slot given
    // back by forget (an early release, maybe on another thread) is taken
    // again.
    Slot &add(void *object, Releaser r);
    void forget(Slot &slot);
    void violation(std::string text);
    // A tracked object the provider released, kept dead until the end.
    void released(void *object);
    // Object `object` is handed to the host through `call`.
    void returned(void *object, const char *call) { returned_[object] = call; }
    const char *returned_through(void *object) const;
    // `element` was taken from `owner`; `kill` makes it dead when `owner` dies.
    using Killer = void (*)(void *element, RequestArena *arena);
    void lent(void *owner, void *element, Killer kill);
    bool is_lent(void *object) const;
    // Makes the elements taken from `owner` dead; `revive` restores each
    // before the arena releases the owners at its end.
    void bury_elements(void *owner);
    void dead_element(void *element, Releaser revive);

   private:
    RequestArena *previous_;
    std::mutex mutex_;  // guards the slots
    // Slots do not move in a deque; those of objects released early are
    // taken again first.
    std::deque<Slot> slots_;
    std::vector<Slot *> free_slots_;
    size_t tracked_ = 0;
    std::unordered_map<void *, const char *> returned_;
    std::unordered_map<void *, std::vector<std::pair<void *, Killer>>> lent_;
    std::unordered_set<void *> lent_elements_;
    std::unordered_set<void *> released_;
    std::vector<std::pair<void *, Releaser>> dead_elements_;
    std::vector<std::string> violations_;
};

}  // namespace xcu::cimom
