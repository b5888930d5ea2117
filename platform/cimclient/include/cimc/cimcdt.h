/*
 * Data types of the core client API: the CIMC names are the CMPI 2.0 types
 * of the project's CMPI headers under another name (one type system).
 */
#ifndef CIMC_CIMCDT_H
#define CIMC_CIMCDT_H

#include "../CimClientLib/cmcidt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CMPIStatus CIMCStatus;
typedef CMPIData CIMCData;
typedef CMPIValue CIMCValue;
typedef CMPIType CIMCType;
typedef CMPICount CIMCCount;
typedef CMPIFlags CIMCFlags;
typedef CMPIBoolean CIMCBoolean;
typedef CMPIUint64 CIMCUint64;
typedef CMPIInstance CIMCInstance;
typedef CMPIObjectPath CIMCObjectPath;
typedef CMPIArgs CIMCArgs;
typedef CMPIString CIMCString;
typedef CMPIArray CIMCArray;
typedef CMPIDateTime CIMCDateTime;
typedef CMPIEnumeration CIMCEnumeration;
typedef CMPIConstClass CIMCConstClass;

/* Option of NewCIMCEnv: the caller initialises libcurl itself. */
#define CIMC_NO_CURL_INIT 1

#ifdef __cplusplus
}
#endif

#endif
