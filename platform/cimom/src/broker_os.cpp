// The broker's thread services (CMPIBrokerExtFT) over pthreads, and its
// memory services (CMPIBrokerMemFT) over malloc and the objects' own release.
// Return codes are POSIX style: 0 for success.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "cimom/broker.h"
#include "xcunative/support.h"

namespace xcu::cimom {

namespace {

// Builds the file name in a malloc block that the caller owns and frees, so "disk" gives
// "libdisk.so". A null name or a failed malloc gives null.
char *x_resolveFileName(const char *name) {
    if (!name)
        return nullptr;
    std::string file = "lib" + std::string(name) + ".so";
    char *out = static_cast<char *>(std::malloc(file.size() + 1));
    if (out)
        std::memcpy(out, file.c_str(), file.size() + 1);
    return out;
}

// Carries the entry point and its argument through the single void pointer that pthread_create
// passes on. x_newThread allocates it and the new thread frees it.
struct ThreadStart {
    void *(*start)(void *);
    void *parm;
};

// Copies the block to its own stack and frees it before calling start, because start may end in
// pthread_exit and then never return here.
void *thread_main(void *p) {
    ThreadStart s = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    return s.start(s.parm);
}

CMPI_THREAD_TYPE x_newThread(CMPI_THREAD_RETURN (*start)(void *), void *parm, int detached) {
    auto *s = new (std::nothrow) ThreadStart{start, parm};
    auto *t = new (std::nothrow) pthread_t;
    // Deleting null does nothing, so one branch covers a failure of either allocation.
    if (!s || !t) {
        delete s;
        delete t;
        return nullptr;
    }
    // When creation fails thread_main never runs, so s still belongs to this function. After
    // success the new thread owns s, and it must not be touched here again.
    if (pthread_create(t, nullptr, thread_main, s) != 0) {
        delete s;
        delete t;
        return nullptr;
    }
    // The detach has to precede the delete, since it reads the id that t points to. The value 1
    // returned below points to no pthread_t, so it must not reach x_joinThread or x_cancelThread,
    // which dereference their handle.
    if (detached) {
        pthread_detach(*t);
        delete t;
        // A detached thread has no handle to join; a non-null value tells success.
        return reinterpret_cast<CMPI_THREAD_TYPE>(static_cast<uintptr_t>(1));
    }
    return t;
}

// Frees the handle whether or not the join succeeds, so a handle can be joined once and is
// dangling afterwards, for x_cancelThread too.
int x_joinThread(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN *retval) {
    auto *t = static_cast<pthread_t *>(thread);
    if (!t)
        return EINVAL;
    int rc = pthread_join(*t, retval);
    delete t;
    return rc;
}

int x_exitThread(CMPI_THREAD_RETURN rc) { pthread_exit(rc); }

int x_cancelThread(CMPI_THREAD_TYPE thread) {
    auto *t = static_cast<pthread_t *>(thread);
    return t ? pthread_cancel(*t) : EINVAL;
}

int x_threadSleep(CMPIUint32 msec) {
    // Splits the time so that the nanosecond part stays below one billion: 2500 ms becomes 2 s and
    // 500000000 ns.
    timespec ts{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the retry sleeps only the
    // remainder and signals do not lengthen the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return 0;
}

// One mutex guards every once flag and stays held while init runs, so a second caller returns only
// after init has finished. The mutex is not recursive, so init must not call back into this
// function.
int x_threadOnce(int *once, void (*init)(void)) {
    static std::mutex m;
    if (!once || !init)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m);
    if (*once == 0) {
        init();
        *once = 1;
    }
    return 0;
}

int x_createThreadKey(CMPI_THREAD_KEY_TYPE *key, void (*cleanup)(void *)) {
    pthread_key_t k;
    int rc = pthread_key_create(&k, cleanup);
    // The key is stored only on success; on failure the caller's variable keeps its old value.
    if (rc == 0 && key)
        *key = static_cast<CMPI_THREAD_KEY_TYPE>(k);
    return rc;
}

int x_destroyThreadKey(CMPI_THREAD_KEY_TYPE key) {
    return pthread_key_delete(static_cast<pthread_key_t>(key));
}

void *x_getThreadSpecific(CMPI_THREAD_KEY_TYPE key) {
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

int x_setThreadSpecific(CMPI_THREAD_KEY_TYPE key, void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

// The mutex is recursive: its owner may lock it again, and must unlock it as many times before
// another thread can take it. The int argument is ignored.
CMPI_MUTEX_TYPE x_newMutex(int) {
    auto *m = new (std::nothrow) pthread_mutex_t;
    if (!m)
        return nullptr;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    return m;
}

// The mutex must be unlocked and out of use by then, since its storage goes away with it.
void x_destroyMutex(CMPI_MUTEX_TYPE m) {
    if (!m)
        return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(m));
    delete static_cast<pthread_mutex_t *>(m);
}

void x_lockMutex(CMPI_MUTEX_TYPE m) {
    if (m)
        pthread_mutex_lock(static_cast<pthread_mutex_t *>(m));
}

void x_unlockMutex(CMPI_MUTEX_TYPE m) {
    if (m)
        pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m));
}

CMPI_COND_TYPE x_newCondition(int) {
    auto *c = new (std::nothrow) pthread_cond_t;
    if (c)
        pthread_cond_init(c, nullptr);
    return c;
}

void x_destroyCondition(CMPI_COND_TYPE c) {
    if (!c)
        return;
    pthread_cond_destroy(static_cast<pthread_cond_t *>(c));
    delete static_cast<pthread_cond_t *>(c);
}

// The caller must hold m, which is released during the wait and held again on return. Hold it only
// one level deep, as a recursive mutex locked twice may stay locked while waiting. Wakeups can be
// spurious, so the caller tests its condition in a loop.
int x_condWait(CMPI_COND_TYPE c, CMPI_MUTEX_TYPE m) {
    if (!c || !m)
        return EINVAL;
    return pthread_cond_wait(static_cast<pthread_cond_t *>(c), static_cast<pthread_mutex_t *>(m));
}

// The time is an absolute deadline on the realtime clock, the default for a condition made without
// attributes, not a duration. A value of 5 s means five seconds after the epoch and times out at
// once with ETIMEDOUT.
int x_timedCondWait(CMPI_COND_TYPE c, CMPI_MUTEX_TYPE m, struct timespec *wait) {
    if (!c || !m || !wait)
        return EINVAL;
    return pthread_cond_timedwait(static_cast<pthread_cond_t *>(c),
                                  static_cast<pthread_mutex_t *>(m), wait);
}

int x_signalCondition(CMPI_COND_TYPE c) {
    return c ? pthread_cond_signal(static_cast<pthread_cond_t *>(c)) : EINVAL;
}

// The entries are matched to the table's fields by position. Swapping two with the same signature,
// such as lock and unlock, would still compile.
CMPIBrokerExtFT kExtFT = {
    CMPICurrentVersion, x_resolveFileName,  x_newThread,         x_joinThread,
    x_exitThread,       x_cancelThread,     x_threadSleep,       x_threadOnce,
    x_createThreadKey,  x_destroyThreadKey, x_getThreadSpecific, x_setThreadSpecific,
    x_newMutex,         x_destroyMutex,     x_lockMutex,         x_unlockMutex,
    x_newCondition,     x_destroyCondition, x_condWait,          x_timedCondWait,
    x_signalCondition,
};

// Objects are not collected by the broker: mark and release only keep the
// calls balanced, and the free calls release the object at once.
CMPIGcStat *m_mark(const CMPIBroker *, CMPIStatus *rc) {
    if (rc)
        *rc = native::status(CMPI_RC_OK);
    // Every mark is the address of this one static, which gives callers a non-null pointer without
    // allocating anything.
    static int token;
    return &token;
}

CMPIStatus m_release(const CMPIBroker *, const CMPIGcStat *) { return native::status(CMPI_RC_OK); }
void *m_malloc(const CMPIBroker *, size_t n) { return std::malloc(n); }
void *m_calloc(const CMPIBroker *, size_t n, size_t s) { return std::calloc(n, s); }
void *m_realloc(const CMPIBroker *, void *p, size_t n) { return std::realloc(p, n); }

char *m_strdup(const CMPIBroker *, const char *s) {
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char *out = static_cast<char *>(std::malloc(n));
    if (out)
        std::memcpy(out, s, n);
    return out;
}

void m_free(const CMPIBroker *, void *p) { std::free(p); }

// Stamped out once per object type below, because each table slot needs a plain function pointer
// with its own parameter type.
template <typename T>
void m_release_object(const CMPIBroker *, T *object) {
    native::Release()(object);
}

CMPIBrokerMemFT kMemFT = {
    CMPICurrentVersion,
    m_mark,
    m_release,
    m_malloc,
    m_calloc,
    m_realloc,
    m_strdup,
    m_free,
    m_release_object<CMPIInstance>,
    m_release_object<CMPIObjectPath>,
    m_release_object<CMPIArgs>,
    m_release_object<CMPIString>,
    m_release_object<CMPIArray>,
    m_release_object<CMPIDateTime>,
    m_release_object<CMPISelectExp>,
};

}  // namespace

CMPIBrokerExtFT *broker_ext_ft() { return &kExtFT; }
CMPIBrokerMemFT *broker_mem_ft() { return &kMemFT; }

}  // namespace xcu::cimom
