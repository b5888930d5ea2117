/*
 * libxcuproxylite's header is plain C: compiled by the C compiler, every
 * exported function taken by address (so that each one links).
 */
#include <stddef.h>

#include "xcuproxy/sfcc_file.h"

const void *proxy_lite_functions(size_t *count) {
    static const void *const all[] = {
        (const void *)util_enum_instance_name_begin,
        (const void *)util_enum_instance_begin,
        (const void *)util_get_instance_begin,
        (const void *)util_new_objpath_from_old,
        (const void *)util_sfcc_single_data_copy,
        (const void *)util_sfcc_data_copy,
        (const void *)util_enum_end,
        (const void *)util_instance_end,
    };
    *count = sizeof all / sizeof all[0];
    return all;
}
