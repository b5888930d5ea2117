/*
 * The diagnostic log of the controller access library and of the deliverables
 * built on it. Switched on by the existence of /tmp/ZAVXCULOG; each message
 * appends one line to /tmp/ZAVXCULog.log: the first 24 characters of the
 * asctime text of the local time, a blank, the message, a line feed. The log
 * is created readable by its owner only; nothing is written when it is not a
 * regular file of the running user (a link, a FIFO, another user's file).
 *
 * The format is always a literal of the caller's; values read from outside go
 * in as arguments ("%s"), never as the format.
 */
#ifndef XCUACCESS_DIAG_LOG_H
#define XCUACCESS_DIAG_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

void xcu_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
