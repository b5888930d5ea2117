/*
 * Copies at most cap - 1 bytes and ends dst with a NUL; the returned full source length shows a
 * cut when it is cap or more.
 */
#include "xcu/strcopy.h"

#include <cstring>

extern "C" size_t xcu_strncopy(char *dst, size_t cap, const char *src, size_t n) {
    if (src == nullptr) {
        n = 0;
    }
    if (dst == nullptr || cap == 0) {
        return n;
    }
    const size_t kept = n < cap ? n : cap - 1;
    if (kept > 0) {
        std::memcpy(dst, src, kept);
    }
    dst[kept] = '\0';
    return n;
}

extern "C" size_t xcu_strcopy(char *dst, size_t cap, const char *src) {
    return xcu_strncopy(dst, cap, src, src == nullptr ? 0 : std::strlen(src));
}
