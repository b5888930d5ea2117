/*
 * The importer's CIM-XML GetClass client on libcurl: one intrinsic GetClass
 * request per class to node 0's XCU, the answer's body kept as text.
 *
 * The connection settings (address, port, scheme, credentials) are settled
 * once per process by the first request and kept: single-threaded, unguarded.
 * HTTPS verifies the XCU's certificate, peer and host name, against the trust
 * store of the settings file (only that store); HTTP on 5988 is plain.
 * Proxies named by the environment are never used, and only http and https
 * URLs are followed. Every request has its own easy handle; connections are
 * kept in one cache that the handles of the process share, so that the
 * requests of one import go over one kept-alive connection.
 *
 * A request fails (get_class gives null) when:
 *  - the document does not fit its XCU_REQUEST_DOC_LEN bytes, a namespace
 *    segment has more than 9 characters, or the namespace or class name holds
 *    a character that is not a letter, digit or "_" (with "/" between the
 *    namespace's segments);
 *  - settling found no port that answers (the URL would have neither port
 *    nor scheme);
 *  - the transfer fails: libcurl's error, an HTTP status of 400 or above, an
 *    abort of the progress watch, a connection attempt of 600 seconds, or an
 *    answer larger than XCU_ANSWER_MAX.
 */
#ifndef XCUSCHEMA_GET_CLASS_DATA_H
#define XCUSCHEMA_GET_CLASS_DATA_H

#include <stddef.h>

#include <curl/curl.h>

#include "xcuaccess/nodemap.h"
#include "xcuschema/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The connection settings of the process; xcu_addr empty: not yet settled. */
extern char xcu_userid[XCU_SCHEMA_CRED_LEN];
extern char xcu_password[XCU_SCHEMA_CRED_LEN];
extern char xcu_addr[XCU_SCHEMA_ADDR_LEN];
extern char xcu_port[XCU_SCHEMA_ADDR_LEN];
extern char xcu_schema[XCU_SCHEMA_ADDR_LEN];

/* A growing text buffer: the text is always terminated within capacity. */
typedef struct response_buffer {
    char *text;
    size_t capacity;
    size_t free_bytes;
} response_buffer;

/* Progress watch of one transfer: seconds since the epoch. */
typedef struct progress_watch {
    long episode_start;
    long previous_report;
    unsigned episodes;
} progress_watch;

/* One request; zeroed by the caller before init_connection. */
typedef struct class_request {
    CURL *curl;
    struct curl_slist *headers;
    char schema[XCU_REQUEST_SCHEME_LEN];
    response_buffer body;
    response_buffer header;
    progress_watch watch;
} class_request;

/* The answer body of GetClass (ns such as root/cimv2), malloc'ed (free it), or null. */
char *get_class(node_table *table, const char *ns, const char *class_name);

/* Easy handle, settling on the first call, scheme and body buffer. 0, or -1. */
int init_connection(node_table *table, class_request *req);
/* URL, options, header buffer and header list. 0, or -1. */
int gen_request(class_request *req, const char *method, const char *ns);
/* The post body: text of length bytes (the document's length plus its zero byte). */
void add_payload(class_request *req, const char *text, long length);
/* Runs the transfer: 0, or libcurl's code (a progress abort as 28). */
int get_response(class_request *req);
/* Releases handle, header list and both buffers; the record is zeroed. */
void free_con(class_request *req);

/* libcurl write callback of both buffers: the bytes taken (0 stops the transfer). */
size_t write_response(void *data, size_t size, size_t count, void *buffer);
/* libcurl progress callback on a progress_watch: non-zero aborts. */
int check_progress(void *watch, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                   curl_off_t ulnow);

#ifdef __cplusplus
}
#endif

#endif
