/*
 * IPMI transport: one request to a node's XCU through the host's IPMI driver
 * (Linux IPMI device interface), and the wait for its response.
 *
 * A descriptor serves one request at a time: responses are matched by network
 * function and command only, so two threads must never send on one descriptor
 * at once. Separate descriptors may be used from separate threads.
 */
#ifndef XCUACCESS_IPMI_H
#define XCUACCESS_IPMI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the device read-write; the descriptor, or -1. */
int connect_ipmi(const char *dev_path);
/* Closes a descriptor >= 0; does nothing for a negative one. */
void disconnect_ipmi(int fd);

/*
 * Sends (netfn, cmd, data) and waits up to 5000 ms for the matching response.
 * On entry *resp_len is the capacity of resp; on success resp holds the
 * completion code and the response data and *resp_len their count. Returns 0
 * for any matching response, whatever its completion code; -1 otherwise, with
 * resp and *resp_len untouched: no response in time, a refused submission, a
 * fetch refused XCU_IPMI_FETCH_REISSUE_MAX + 1 times, a fetched message that
 * is not the response (it is consumed), or a response longer than the
 * capacity. data may be null only when data_len is 0.
 */
int send_kcs_IPMI_command(int fd, uint8_t cmd, const uint8_t *data, uint16_t data_len,
                          uint8_t *resp, uint16_t *resp_len, uint8_t netfn);

#ifdef __cplusplus
}
#endif

#endif
