/* <unzipfile.h> is plain C: compiled by the C compiler, as the drivers' callers may be. */
#include <unzipfile.h>

_Static_assert(MINIZIP_ERR_ARGUMENT != 0 && MINIZIP_ERR_OPEN != 0 && MINIZIP_ERR_CORRUPT != 0 &&
                   MINIZIP_ERR_REFUSED != 0 && MINIZIP_ERR_TOO_LARGE != 0 && MINIZIP_ERR_WRITE != 0,
               "every failure is non-zero");

int unzipfile_header_from_c(void) {
    int (*unpack)(const char *, const char *) = Minizip;
    return unpack(0, 0);
}
