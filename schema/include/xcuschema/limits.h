/*
 * Buffer sizes of the schema importer, each with its reason. A value that
 * does not fit its buffer is refused where it would name something else if
 * cut (a class, a type, a path); the header of each module says where.
 */
#ifndef XCUSCHEMA_LIMITS_H
#define XCUSCHEMA_LIMITS_H

/* State file: keys and values of 99 characters, lines read with up to 99. */
#define XCU_STATE_TEXT_LEN 100
#define XCU_STATE_ENTRIES 4
/* The firmware build identifier read over IPMI, and the node count as text. */
#define XCU_BUILD_ID_LEN 100
#define XCU_NODE_TEXT_LEN 10
/* The IPMI response area of the build identifier request. */
#define XCU_BUILD_ID_RESP_LEN 56

/* GetClass client: the connection settings of the process. */
#define XCU_SCHEMA_CRED_LEN 9
#define XCU_SCHEMA_ADDR_LEN 20
/* The scheme copied into a request record: at most 10 characters. */
#define XCU_REQUEST_SCHEME_LEN 11
/* The request document, terminator included. */
#define XCU_REQUEST_DOC_LEN 571
/* One namespace segment of a request: at most 9 characters. */
#define XCU_NS_SEGMENT_LEN 10
/* The URL ("%s://%s:%s/cimom") and the "user:password" text. */
#define XCU_REQUEST_URL_LEN 256
#define XCU_REQUEST_USERPWD_LEN 19
/* First sizes of a request's body and header buffers; the growth step starts at 2048. */
#define XCU_BODY_START_LEN 2048
#define XCU_HEADER_START_LEN 256
#define XCU_GROWTH_STEP 2048
/*
 * An answer larger than this ends its transfer as a failure: the largest class
 * of a full standard schema is some hundred kilobytes, and an XCU that keeps
 * sending must not exhaust the host's memory.
 */
#define XCU_ANSWER_MAX (16u * 1024u * 1024u)
/* Progress watch: seconds between reports within one episode, episode limit, episodes. */
#define XCU_PROGRESS_GAP_SECONDS 30
#define XCU_EPISODE_SECONDS 600
#define XCU_EPISODES_MAX 10
#define XCU_CONNECT_TIMEOUT_SECONDS 600

/* MOF conversion: attribute values and the superclass name (49 characters). */
#define XCU_ATTR_LEN 50
/* The previous namespace path and the node-0 namespace of the registration. */
#define XCU_NS_LEN 50
/* The MOF file path and mkdir_p's copy of a path. */
#define XCU_PATH_LEN 256

/* Staging: the namespace list, one namespace name, and each namespace line. */
#define XCU_NS_LIST_LEN 100
#define XCU_NS_NAME_LEN 50
#define XCU_NS_LINE_LEN 100
/* Registration file lines are read with up to 99 characters. */
#define XCU_REG_LINE_LEN 100
/* Class filter tables: entries of 30 bytes. */
#define XCU_FILTER_ENTRY_LEN 30

#endif
