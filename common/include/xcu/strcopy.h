/*
 * The one bounded copy of the project.
 *
 * xcu_strcopy copies the text src into dst, a buffer of cap bytes owned by the
 * caller. It never writes more than cap bytes and always terminates dst when
 * cap > 0. A text that does not fit is cut to its first cap-1 characters.
 * The result is the length of src, so "result >= cap" tells the caller that the
 * copy was cut. A null src copies as the empty text; cap 0 writes nothing.
 */
#ifndef XCU_STRCOPY_H
#define XCU_STRCOPY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t xcu_strcopy(char *dst, size_t cap, const char *src);

/* As xcu_strcopy, for the first n characters of src (src need not be terminated). */
size_t xcu_strncopy(char *dst, size_t cap, const char *src, size_t n);

#ifdef __cplusplus
}

#include <string_view>

/* C++ form for views; same cutting rule. */
inline size_t xcu_strcopy(char *dst, size_t cap, std::string_view src) {
    return xcu_strncopy(dst, cap, src.data(), src.size());
}
#endif

#endif
