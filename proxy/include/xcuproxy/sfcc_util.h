/*
 * libxcuproxy: the pass-through client library. A request on a per-node
 * namespace "zav/xcuN/cimv2" or "zav/xcuN/interop" is routed to node N's XCU
 * (the node table filled from /etc/cim/zav/nodemapping), rebuilt in the XCU's
 * namespace ("root/cimv2", "root/interop") and carried out there through the
 * CIM client library, whose functions the loading process provides.
 *
 * Conventions
 *  - Buffers belong to the caller: addresses and device paths XCU_TEXT_LEN
 *    (20) bytes, namespaces XCU_PROXY_NAMESPACE_LEN (50) bytes. A namespace of
 *    the buffer's length or more is refused, never cut: nothing is written
 *    and util_intf_from_ns fails.
 *  - rc and st may be null. On a routing or connection failure the begin
 *    calls return null and leave rc, st and the out-arguments as they were;
 *    a failure of the XCU's operation lands in rc (or st), with the
 *    connection still returned.
 *  - Everything handed out (connections, enumerations, instances, paths,
 *    output arguments, objects of translated values) belongs to the caller:
 *    give connections and results back through the end calls (first handle
 *    first; both may be null), output arguments through util_release_arg,
 *    and a deep value that util_invoke_method returns with CMRelease.
 *  - Threads: every function may be called from any number of threads at
 *    once. table_sfcc is refreshed and copied under a lock inside the library;
 *    other code should not read it while requests run.
 */
#ifndef XCUPROXY_SFCC_UTIL_H
#define XCUPROXY_SFCC_UTIL_H

#include <CimClientLib/cmci.h>

#include "xcuaccess/nodemap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The namespace buffers of the library: the longest namespace is 49 characters. */
#define XCU_PROXY_NAMESPACE_LEN 50

/* The node table of the routing, refreshed from the mapping file on every request. */
extern node_table table_sfcc;

/* The character after the first "zav/xcu" minus '0' (one digit only), -1 without it. */
int util_get_id_from_ns(const char *ns);
/*
 * Node N's XCU address, host-side address and IPMI device path (20 bytes each;
 * the two lengths are not used). -1, with nothing copied, when ns names no node
 * 0 to 3 present in the mapping file or the map can't be used.
 */
int util_intf_from_ns(char *xcu_addr, char *host_addr, int host_len, char *ipmi_path, int ipmi_len,
                      const char *ns);
/*
 * direction 0: a host namespace to the XCU's ("root/cimv2", "root/interop",
 * or ns unchanged); nothing when ns holds no "zav/xcu". direction 1: exactly
 * "root/cimv2" or "root/interop" to node's host form, anything else unchanged.
 */
void util_change_namespce(const char *ns, char *out, int len, int direction, int node);
void util_release_client(CMCIClient *client);
void util_release_arg(CMPIArgs *args);

/* Translation into the XCU's namespace; every object made belongs to the receiver. */
void util_sfcc_single_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc);
void util_sfcc_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc);
void util_new_objpath_from_old(CMPIObjectPath **out, CMPIObjectPath *old, CMPIStatus *rc);
void util_new_inst_from_old(CMPIInstance **out, CMPIInstance *old, CMPIStatus *rc);

/* The operations: op is the request's path in the host's per-node namespace. */
CMCIClient *util_enum_instance_name_begin(CMPIObjectPath *op, CMPIEnumeration **out,
                                          CMPIStatus *rc);
CMCIClient *util_enum_instance_begin(CMPIObjectPath *op, CMPIFlags flags, char **properties,
                                     CMPIEnumeration **out, CMPIStatus *rc);
CMCIClient *util_get_instance_begin(CMPIObjectPath *op, CMPIFlags flags, char **properties,
                                    CMPIInstance **out, CMPIStatus *rc);
CMCIClient *util_associator_begin(CMPIObjectPath *op, CMPIFlags flags, const char *assocClass,
                                  const char *resultClass, const char *role, const char *resultRole,
                                  char **properties, CMPIEnumeration **out, CMPIStatus *rc);
CMCIClient *util_associator_name_begin(CMPIObjectPath *op, const char *assocClass,
                                       const char *resultClass, const char *role,
                                       const char *resultRole, CMPIEnumeration **out,
                                       CMPIStatus *rc);
CMCIClient *util_reference_begin(CMPIObjectPath *op, CMPIFlags flags, const char *resultClass,
                                 const char *role, char **properties, CMPIEnumeration **out,
                                 CMPIStatus *rc);
CMCIClient *util_reference_name_begin(CMPIObjectPath *op, const char *resultClass, const char *role,
                                      CMPIEnumeration **out, CMPIStatus *rc);
CMCIClient *util_exec_query(CMPIObjectPath *op, const char *query, const char *lang,
                            CMPIEnumeration **out, CMPIStatus *rc);
CMCIClient *util_create_instance(CMPIObjectPath *op, CMPIInstance *inst, CMPIObjectPath **out,
                                 CMPIStatus *rc);
void util_modify_instance(CMPIObjectPath *op, CMPIInstance *inst, CMPIFlags flags,
                          char **properties, CMPIStatus *st);
void util_delete_instance(CMPIObjectPath *op, CMPIStatus *st);
CMCIClient *util_invoke_method(CMPIObjectPath *op, const char *method, CMPIArgs *in, CMPIArgs **out,
                               CMPIData *result, CMPIStatus *rc);

/* Walking an enumeration (null: no next element) and giving back what a begin call handed out. */
CMPIBoolean util_enum_has_next(CMPIEnumeration *enm);
CMPIData util_get_data_from_enum(CMPIEnumeration *enm);
void util_enum_end(CMCIClient *client, CMPIEnumeration *enm);
void util_instance_end(CMCIClient *client, CMPIInstance *inst);
void util_objpath_end(CMCIClient *client, CMPIObjectPath *path);

#ifdef __cplusplus
}
#endif

#endif
