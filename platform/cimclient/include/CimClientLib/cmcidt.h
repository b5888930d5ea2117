/*
 * Data types of the CIM client: the CMPI 2.0 types of the project's CMPI
 * headers (CMPIValue, CMPIData, CMPIStatus, type codes, states, flags, return
 * codes), so that client objects and provider objects are one kind. sfcc's own
 * older copy of these types (4-byte-wider CMPIUint32, CMPI 0.86 level) is not
 * mirrored.
 */
#ifndef CIMCLIENTLIB_CMCIDT_H
#define CIMCLIENTLIB_CMCIDT_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _CMPIConstClass;
typedef struct _CMPIConstClass CMPIConstClass;
typedef struct _CMPIConstClassFT CMPIConstClassFT;

#ifdef __cplusplus
}
#endif

#endif
