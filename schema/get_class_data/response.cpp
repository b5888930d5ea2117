// What libcurl calls back during a transfer: the growing body and header
// buffers, and the watch on transfers that stall or never end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xcuschema/get_class_data.h"

// The used part is capacity minus free_bytes, and the terminator is not counted in it, so the next
// chunk overwrites it. libcurl ends the transfer when the result differs from size * count; a
// zero-length chunk still succeeds with 0.
extern "C" size_t write_response(void *data, size_t size, size_t count, void *buffer) {
    auto *buf = static_cast<response_buffer *>(buffer);
    if (buf == nullptr || buf->text == nullptr || (size != 0 && count > SIZE_MAX / size)) {
        return 0;
    }
    const size_t n = size * count;
    const size_t used = buf->capacity - buf->free_bytes;
    if (n > XCU_ANSWER_MAX || used + n > XCU_ANSWER_MAX) {
        return 0;
    }
    // The extra byte is for the terminator. With 10 bytes free, a step of 100 and n = 250, the
    // step doubles to 400, since 110 and 210 are below 251.
    if (n + 1 > buf->free_bytes) {
        size_t step = XCU_GROWTH_STEP;
        while (buf->free_bytes + step < n + 1) {
            step *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(buf->text, buf->capacity + step));
        if (grown == nullptr) {
            return 0;
        }
        buf->text = grown;
        buf->capacity += step;
        buf->free_bytes += step;
    }
    if (n > 0) {
        std::memcpy(buf->text + used, data, n);
    }
    buf->free_bytes -= n;
    buf->text[used + n] = '\0';
    return n;
}

extern "C" int check_progress(void *watch, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                              curl_off_t) {
    auto *w = static_cast<progress_watch *>(watch);
    if (w == nullptr || dltotal == dlnow) {
        return 0;
    }
    if (w->episodes > XCU_EPISODES_MAX) {
        return 1;
    }
    const long now = static_cast<long>(std::time(nullptr));
    // A first report, a clock set back or a long gap opens a new episode. Closer reports extend
    // the current one until it has lasted XCU_EPISODE_SECONDS, and the non-zero result then makes
    // libcurl abort.
    if (w->episodes == 0 || w->previous_report > now ||
        now - w->previous_report > XCU_PROGRESS_GAP_SECONDS) {
        ++w->episodes;
        w->episode_start = now;
        w->previous_report = now;
        return 0;
    }
    if (now - w->episode_start >= XCU_EPISODE_SECONDS) {
        return 1;
    }
    w->previous_report = now;
    return 0;
}
