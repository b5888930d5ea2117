/*
 * Controller SLP discovery: finds an XCU's service URL over a host interface,
 * takes its in-band address from the URL, and reads the CIM-XML ports from the
 * service's attributes.
 *
 * Conventions: every buffer passed in belongs to the caller, with the size
 * the caller states. Texts are cut to fit and always terminated: an address,
 * URL or port longer than its buffer keeps its first size-1 characters. Every
 * call opens its own SLP handle and closes it before it returns; nothing is
 * cached, so calls on different threads do not meet. The callbacks are those
 * of this module's searches and print to standard output.
 */
#ifndef XCUACCESS_XCU_DISCOVERY_H
#define XCUACCESS_XCU_DISCOVERY_H

#include <slp.h>

#include "xcuaccess/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The service URL buffer of a search. */
#define XCU_SLP_URL_LEN 100

/* The ports read from a service's attributes; empty when not advertised. */
typedef struct slp_ports {
    char http_port[XCU_TEXT_LEN];
    char https_port[XCU_TEXT_LEN];
} slp_ports;

/*
 * Full discovery over the interface list (null or empty: "169.254.95.120").
 * xcu_addr (addr_size bytes) receives the address part of the URL; http_port
 * and https_port (port_size bytes each, either may be null) the ports. 0 when
 * an address and at least one port were found, -1 otherwise; after a failed
 * attribute search the address stays in xcu_addr.
 */
int util_init_slp_discovery(const char *if_list, char *xcu_addr, int addr_size, char *http_port,
                            int port_size, char *https_port);

/* Service search that prints each URL found; null if_list: all interfaces. 0 when it ran, -1. */
int util_find_service(const char *if_list, const char *service_type);

/* Attribute search that prints each attribute list; null if_list: all interfaces. 0 when it ran,
 * -1. */
int util_find_attr(const char *if_list, const char *service_url);

/* cookie: a URL buffer of XCU_SLP_URL_LEN bytes; keeps the last URL that holds "169.254". */
SLPBoolean util_slp_srv_callback(SLPHandle handle, const char *srv_url, unsigned short lifetime,
                                 SLPError err_code, void *cookie);

/* cookie: an slp_ports; first-generation attributes "cimxml-port-https" and "cimxml-port-http". */
SLPBoolean util_attr_callback(SLPHandle handle, const char *attr_list, SLPError err_code,
                              void *cookie);

/* cookie: an slp_ports; second-generation attributes "cimxml-https" and "cimxml-http". */
SLPBoolean util_attr_callback_2(SLPHandle handle, const char *attr_list, SLPError err_code,
                                void *cookie);

/* Address-only discovery over the given list (no default). 0 when an address was found, -1. */
int util_xcu_addr_slp_discovery(const char *if_list, char *xcu_addr, int addr_size);

/* cookie: an address buffer of XCU_TEXT_LEN bytes; receives the "usb-ip-address" value. */
SLPBoolean util_usb_ip_attr_callback(SLPHandle handle, const char *attr_list, SLPError err_code,
                                     void *cookie);

#ifdef __cplusplus
}
#endif

#endif
