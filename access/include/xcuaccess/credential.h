/*
 * Controller credentials: the XCU's in-band user ID over IPMI and the password
 * derived from it.
 */
#ifndef XCUACCESS_CREDENTIAL_H
#define XCUACCESS_CREDENTIAL_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * user_id and password: caller's buffers of at least 9 bytes, zeroed by the
 * caller; exactly 8 bytes are written to each, no terminator. On failure both
 * stay untouched. 0, or -1.
 */
int util_get_xcu_credential(char *user_id, char *password, const char *dev_path);

#ifdef __cplusplus
}
#endif

#endif
