/*
 * Function tables of the CIM client's objects: the CMPI 2.0 tables of the
 * project's CMPI headers, plus the class object CMPIConstClass that getClass
 * and enumClasses return (it has no CMPI 2.0 counterpart).
 *
 * CMPIConstClass conventions: data handed out (properties, qualifiers,
 * methods, parameters) belongs to the class and lives as long as it; the
 * string of getClassName and the name out-parameter of the *At getters are
 * new strings owned by the caller (release them). A name that is not there
 * gives state CMPI_badValue and CMPI_RC_ERR_NO_SUCH_PROPERTY (properties,
 * parameters), CMPI_RC_ERR_NOT_FOUND (qualifiers) or
 * CMPI_RC_ERR_METHOD_NOT_FOUND (methods). A property's data has the
 * property's type and its default value (state CMPI_nullValue without one);
 * a method's data has the method's return type and state CMPI_nullValue; a
 * parameter's data has the parameter's type and state CMPI_nullValue.
 */
#ifndef CIMCLIENTLIB_CMCIFT_H
#define CIMCLIENTLIB_CMCIFT_H

#include "cmcidt.h"
#include <cmpift.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _CMPIConstClass {
    void *hdl;
    CMPIConstClassFT *ft;
};

struct _CMPIConstClassFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIConstClass *cc);
    CMPIConstClass *(*clone)(CMPIConstClass *cc, CMPIStatus *rc);
    CMPIString *(*getClassName)(CMPIConstClass *cc, CMPIStatus *rc);
    CMPIData (*getProperty)(CMPIConstClass *cc, const char *name, CMPIStatus *rc);
    CMPIData (*getPropertyAt)(CMPIConstClass *cc, unsigned int index, CMPIString **name,
                              CMPIStatus *rc);
    unsigned int (*getPropertyCount)(CMPIConstClass *cc, CMPIStatus *rc);
    CMPIData (*getQualifier)(CMPIConstClass *cc, const char *name, CMPIStatus *rc);
    CMPIData (*getQualifierAt)(CMPIConstClass *cc, unsigned int index, CMPIString **name,
                               CMPIStatus *rc);
    unsigned int (*getQualifierCount)(CMPIConstClass *cc, CMPIStatus *rc);
    CMPIData (*getPropertyQualifier)(CMPIConstClass *cc, const char *pname, const char *qname,
                                     CMPIStatus *rc);
    CMPIData (*getPropertyQualifierAt)(CMPIConstClass *cc, const char *pname, unsigned int index,
                                       CMPIString **name, CMPIStatus *rc);
    unsigned int (*getPropertyQualifierCount)(CMPIConstClass *cc, const char *pname,
                                              CMPIStatus *rc);
    CMPIData (*getMethod)(CMPIConstClass *cc, const char *mname, CMPIStatus *rc);
    CMPIData (*getMethodAt)(CMPIConstClass *cc, unsigned int index, CMPIString **name,
                            CMPIStatus *rc);
    unsigned int (*getMethodCount)(CMPIConstClass *cc, CMPIStatus *rc);
    CMPIData (*getMethodParameter)(CMPIConstClass *cc, const char *mname, const char *pname,
                                   CMPIStatus *rc);
    CMPIData (*getMethodParameterAt)(CMPIConstClass *cc, const char *mname, unsigned int index,
                                     CMPIString **name, CMPIStatus *rc);
    unsigned int (*getMethodParameterCount)(CMPIConstClass *cc, const char *mname, CMPIStatus *rc);
    CMPIData (*getMethodQualifier)(CMPIConstClass *cc, const char *mname, const char *qname,
                                   CMPIStatus *rc);
    CMPIData (*getMethodQualifierAt)(CMPIConstClass *cc, const char *mname, unsigned int index,
                                     CMPIString **name, CMPIStatus *rc);
    unsigned int (*getMethodQualifierCount)(CMPIConstClass *cc, const char *mname, CMPIStatus *rc);
};

#ifdef __cplusplus
}
#endif

#include "cmcimacs.h"

#endif
