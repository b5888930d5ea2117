/*
 * Constructors of the CIM client's native objects (the CMPI 2.0 objects of
 * the project's native library). They need no connection: call them before
 * the first cmciConnect and after the last release alike. Every object
 * returned belongs to the caller and is freed with CMRelease; values passed
 * in are copied. rc may be NULL. On failure: NULL, and rc->rc says why.
 */
#ifndef CIMCLIENTLIB_NATIVE_H
#define CIMCLIENTLIB_NATIVE_H

#include "cmcidt.h"
#include "cmcift.h"
#include "cmci.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An instance of op's class in op's namespace, op's keys as key properties; op may be NULL. */
CMPIInstance *native_new_CMPIInstance(CMPIObjectPath *op, CMPIStatus *rc);
CMPIArgs *native_new_CMPIArgs(CMPIStatus *rc);
/* size elements of type (CMPI_ARRAY bit optional; CMPI_chars gives CMPI_string), all null; size 0
 * grows. */
CMPIArray *native_new_CMPIArray(CMPICount size, CMPIType type, CMPIStatus *rc);
/* A copy of s (NULL: a string whose hdl is NULL). */
CMPIString *native_new_CMPIString(const char *s, CMPIStatus *rc);
/* The current time. */
CMPIDateTime *native_new_CMPIDateTime(CMPIStatus *rc);
/* usecs since 1970-01-01 00:00 UTC, or an interval of usecs. */
CMPIDateTime *native_new_CMPIDateTime_fromBinary(CMPIUint64 usecs, CMPIBoolean interval,
                                                 CMPIStatus *rc);
/* The 25-character CIM form; anything else gives NULL and CMPI_RC_ERR_INVALID_PARAMETER. */
CMPIDateTime *native_new_CMPIDateTime_fromChars(const char *cimDateTime, CMPIStatus *rc);
/* The text form of a value as it is sent, malloc'ed (free it); NULL for a null value. */
char *value2Chars(CMPIType type, CMPIValue *value);

#define newCMPIString native_new_CMPIString
#define newCMPIInstance native_new_CMPIInstance
#define newCMPIArray native_new_CMPIArray
#define newCMPIArgs native_new_CMPIArgs
/* As in sfcc: with cmci.h's opposite alias, newCMPIObjectPath reaches the
 * exported constructor and native_new_CMPIObjectPath names nothing declared,
 * so code that builds here builds against sfcc too. */
#define newCMPIObjectPath native_new_CMPIObjectPath

#ifdef __cplusplus
}
#endif

#endif
