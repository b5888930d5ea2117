/*
 * libxcuproxylite: the software inventory of one XCU, the instances of
 * CIM_SoftwareIdentity in root/cimv2, for a caller that already knows the
 * XCU's connection parameters (the node table's xcu_addr, host_addr and
 * ipmi_path texts, passed on unchanged). Every request goes to that class in
 * that namespace; there is no routing and no namespace rewrite.
 *
 * Conventions as in libxcuproxy (sfcc_util.h): rc may be null; without a
 * connection the begin calls return null and leave *out and rc as they were;
 * a failure of the XCU's operation lands in rc with the connection still
 * returned. Connections and results belong to the caller, who gives them back
 * with the end calls (connection first; both may be null). Any number of
 * threads may call at once.
 */
#ifndef XCUPROXY_SFCC_FILE_H
#define XCUPROXY_SFCC_FILE_H

#include <CimClientLib/cmci.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The target of every request. */
#define XCU_PROXY_LITE_NAMESPACE "root/cimv2"
#define XCU_PROXY_LITE_CLASS "CIM_SoftwareIdentity"

CMCIClient *util_enum_instance_name_begin(const char *xcu_addr, const char *host_addr,
                                          const char *ipmi_path, CMPIEnumeration **out,
                                          CMPIStatus *rc);
CMCIClient *util_enum_instance_begin(const char *xcu_addr, const char *host_addr,
                                     const char *ipmi_path, CMPIFlags flags, char **properties,
                                     CMPIEnumeration **out, CMPIStatus *rc);
/* The instance named by op's keys; op's namespace and class are not used. */
CMCIClient *util_get_instance_begin(const char *xcu_addr, const char *host_addr,
                                    const char *ipmi_path, CMPIObjectPath *op, CMPIFlags flags,
                                    char **properties, CMPIInstance **out, CMPIStatus *rc);
/* A new path of the target class with old's non-null keys, added last to first. */
void util_new_objpath_from_old(CMPIObjectPath **out, CMPIObjectPath *old, CMPIStatus *rc);
/* Only a date-time is rebuilt; references and instances are copied as they are. */
void util_sfcc_single_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc);
/* Arrays rebuilt element by element with the single-value copy above. */
void util_sfcc_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc);
void util_enum_end(CMCIClient *client, CMPIEnumeration *enm);
void util_instance_end(CMCIClient *client, CMPIInstance *inst);

#ifdef __cplusplus
}
#endif

#endif
