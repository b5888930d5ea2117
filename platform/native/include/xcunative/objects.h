/*
 * Native CMPI objects: strings, arrays, date-times, object paths, instances,
 * argument lists, contexts, enumerations, results and errors, shared by the CIM server
 * and the CIM client. They need no broker and no connection: create them at any
 * time, use them on any thread, release them whenever you like.
 *
 * Conventions
 *  - Every constructor returns a new object owned by the caller, released with
 *    CMRelease (obj->ft->release). On failure it returns NULL and sets *rc; rc
 *    may be NULL everywhere. Status messages (rc->msg) are always NULL.
 *  - Values passed in are copied: strings, paths, instances, arrays and other
 *    objects are cloned, so the caller keeps what it passed.
 *  - CMPI_chars: setProperty, addKey, addArg, addEntry and returnData take the
 *    char* itself as the value pointer; setElementAt of an array reads
 *    value->chars. Either way the value is stored as CMPI_string. A NULL value
 *    pointer, or type CMPI_null, stores a null value (state CMPI_nullValue).
 *  - Data handed out (getProperty, getKey, getArg, getElementAt, getNext, ...)
 *    stays owned by the object it came from and lives as long as that object;
 *    clone what you keep.
 *  - Strings and paths handed out by getters (getClassName, getNameSpace,
 *    getHostname, toString, getStringFormat, the name out-parameter of the *At
 *    getters, getObjectPath) and the array of toArray belong to the object
 *    they came from: release them or not, both are safe (release is then a
 *    no-op); they live as long as that object.
 *  - Names of properties, keys, arguments and entries compare without regard
 *    to case; add or set replaces an existing entry of the same name and keeps
 *    the order of first insertion.
 *  - Not found: state CMPI_badValue with CMPI_RC_ERR_NO_SUCH_PROPERTY
 *    (properties, context entries, array indexes) or CMPI_RC_ERR_NOT_FOUND
 *    (keys, arguments, reading past the end of an enumeration).
 *  - One object is used by one thread at a time; distinct objects may be used
 *    on distinct threads at once. There is no global state.
 */
#ifndef XCUNATIVE_H
#define XCUNATIVE_H

#include <cmpidt.h>
#include <cmpift.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A copy of s (NULL gives a string whose hdl is NULL). */
CMPIString *native_new_CMPIString(const char *s, CMPIStatus *rc);

/*
 * An array of size elements of type (the CMPI_ARRAY bit may be given;
 * CMPI_chars becomes CMPI_string), every element null. Size 0 makes a growable
 * array: setting the element at index == current size appends.
 */
CMPIArray *native_new_CMPIArray(CMPICount size, CMPIType type, CMPIStatus *rc);

/* The current time, in local time with its UTC offset. */
CMPIDateTime *native_new_CMPIDateTime(CMPIStatus *rc);
/* usecs since 1970-01-01 00:00 UTC, or an interval of usecs when interval. */
CMPIDateTime *native_new_CMPIDateTime_fromBinary(CMPIUint64 usecs, CMPIBoolean interval,
                                                 CMPIStatus *rc);
/*
 * From the 25-character CIM form: "yyyymmddhhmmss.mmmmmmsutc" (s '+' or '-',
 * utc the offset in minutes) or the interval "ddddddddhhmmss.mmmmmm:000".
 * Anything else: NULL and CMPI_RC_ERR_INVALID_PARAMETER.
 */
CMPIDateTime *native_new_CMPIDateTime_fromChars(const char *cim_date_time, CMPIStatus *rc);

/* A path in namespace ns of class cn (either may be NULL), no keys, no host. */
CMPIObjectPath *native_new_CMPIObjectPath(const char *ns, const char *cn, CMPIStatus *rc);

/*
 * An instance of op's class in op's namespace; every key of op becomes a
 * property with state CMPI_keyValue, in op's order. op may be NULL (an empty
 * instance without class name). op stays the caller's.
 */
CMPIInstance *native_new_CMPIInstance(CMPIObjectPath *op, CMPIStatus *rc);

CMPIArgs *native_new_CMPIArgs(CMPIStatus *rc);
CMPIContext *native_new_CMPIContext(CMPIStatus *rc);

/*
 * An enumeration over the elements of array, which the enumeration takes over
 * (also on failure): do not release array yourself. toArray gives it back as
 * the enumeration's own. NULL makes an empty enumeration.
 */
CMPIEnumeration *native_new_CMPIEnumeration(CMPIArray *array, CMPIStatus *rc);

/*
 * An extended error (CMPIError) with its owning entity, message ID and message
 * (each may be NULL), severity, probable cause and CIM status code; every
 * other attribute starts unset. String getters give NULL for what was never
 * set; the arrays of recommended actions and message arguments are arrays of
 * strings, copied in and handed out as the error's own.
 */
CMPIError *native_new_CMPIError(const char *owner, const char *msg_id, const char *msg,
                                CMPIErrorSeverity sev, CMPIErrorProbableCause pc,
                                CMPIrc cim_status_code, CMPIStatus *rc);

/*
 * A result that collects what a provider returns: copies of the data,
 * instances and paths in the order returned, whether returnDone was called,
 * and a copy of the error of returnError.
 */
CMPIResult *native_new_CMPIResult(CMPIStatus *rc);
/* Number of items collected; 0 for a result that is not native. */
CMPICount native_result_count(const CMPIResult *rslt);
/* Item index (owned by the result); state CMPI_badValue when out of range. */
CMPIData native_result_at(const CMPIResult *rslt, CMPICount index);
CMPIBoolean native_result_done(const CMPIResult *rslt);
/* The returned error, owned by the result, or NULL. */
const CMPIError *native_result_error(const CMPIResult *rslt);
/*
 * Moves the collected items into a new enumeration (the result is left with
 * none). All items must have one type, else NULL and CMPI_RC_ERR_TYPE_MISMATCH.
 */
CMPIEnumeration *native_result_take_enumeration(CMPIResult *rslt, CMPIStatus *rc);

/*
 * Called with every value returnData, returnInstance and returnObjectPath
 * hand to a native result, before it is copied: the CIM server watches what
 * providers give away. NULL (the default) watches nothing.
 */
typedef void (*native_result_watch)(const CMPIResult *rslt, const CMPIValue *value, CMPIType type,
                                    const char *call);
void native_set_result_watch(native_result_watch watch);

/*
 * The class origin given with setPropertyWithOrigin for property name of a
 * native instance, owned by the instance; NULL when none was given.
 */
const char *native_instance_property_origin(const CMPIInstance *inst, const char *name);

/*
 * Property index of a native instance without making an object: *name points
 * into the instance's own data (terminated; *name_len is its length) and,
 * like the value, lasts while the instance lives and is not changed. A native
 * instance under a copy of its table that keeps the native getters (as the
 * CIM server gives the objects it tracks) is native here too. For an
 * instance that is not native, or an index past the count: state
 * CMPI_badValue, *name NULL and *name_len 0. name and name_len may be NULL.
 */
CMPIData native_instance_property_view(const CMPIInstance *inst, CMPICount index, const char **name,
                                       size_t *name_len);
/* The same for key index of a native object path. */
CMPIData native_path_key_view(const CMPIObjectPath *op, CMPICount index, const char **name,
                              size_t *name_len);
/*
 * Namespace, class name and host of a native object path, as pointers into its
 * own data with their lengths (terminated, empty when unset), valid while
 * the path lives and is not changed: 1. Any pointer may be NULL. For a path
 * that is not native: 0, the pointers set to NULL and the lengths to 0.
 */
int native_path_parts(const CMPIObjectPath *op, const char **ns, size_t *ns_len, const char **cls,
                      size_t *cls_len, const char **host, size_t *host_len);

/*
 * Text form of a value, malloc'ed (free it): integers in decimal, reals in the
 * shortest form that reads back exactly, booleans "true"/"false", char16 as
 * UTF-8, date-times in the CIM form, strings as they are, references in the
 * form of toString. NULL for a null value and for types without a text form.
 */
char *native_value_to_chars(CMPIType type, const CMPIValue *value);

#ifdef __cplusplus
}
#endif

#endif
