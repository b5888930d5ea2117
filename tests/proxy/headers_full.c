/*
 * libxcuproxy's header is plain C: compiled by the C compiler, every exported
 * function taken by address (so that each one links), and the sizes callers
 * rely on.
 */
#include <stddef.h>

#include "xcuproxy/sfcc_util.h"

/* Written as plain numbers so that a changed macro stops the build here. 50 bytes hold a namespace
   of up to 49 characters and its terminator. */
_Static_assert(XCU_PROXY_NAMESPACE_LEN == 50, "namespace buffers of 50 bytes");
/* The same guard for the three text buffers a caller hands to util_intf_from_ns; 20 bytes leave 19
   characters for text. */
_Static_assert(XCU_TEXT_LEN == 20, "addresses and device paths of 20 bytes");

/* The length is taken from the array itself, so a new entry needs no second edit. Functions are
   cast because C has no implicit conversion from a function pointer to const void *; table_sfcc is
   data and needs none. */
const void *proxy_full_functions(size_t *count) {
    static const void *const all[] = {
        &table_sfcc,
        (const void *)util_get_id_from_ns,
        (const void *)util_intf_from_ns,
        (const void *)util_change_namespce,
        (const void *)util_release_client,
        (const void *)util_release_arg,
        (const void *)util_sfcc_single_data_copy,
        (const void *)util_sfcc_data_copy,
        (const void *)util_new_objpath_from_old,
        (const void *)util_new_inst_from_old,
        (const void *)util_enum_instance_name_begin,
        (const void *)util_enum_instance_begin,
        (const void *)util_get_instance_begin,
        (const void *)util_associator_begin,
        (const void *)util_associator_name_begin,
        (const void *)util_reference_begin,
        (const void *)util_reference_name_begin,
        (const void *)util_exec_query,
        (const void *)util_create_instance,
        (const void *)util_modify_instance,
        (const void *)util_delete_instance,
        (const void *)util_invoke_method,
        (const void *)util_enum_has_next,
        (const void *)util_get_data_from_enum,
        (const void *)util_enum_end,
        (const void *)util_instance_end,
        (const void *)util_objpath_end,
    };
    *count = sizeof all / sizeof all[0];
    /* The array is static, so the pointer stays valid after the return. */
    return all;
}
