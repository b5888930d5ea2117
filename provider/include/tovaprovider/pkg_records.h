/*
 * The state of an installation run, shared by every module of libtovaprovider:
 * the package table, the installation order, the flags of the run and the
 * status reporting through which the job library follows it.
 *
 * Buffers: every text field of a record holds at most TOVA_TEXT_SIZE - 1
 * characters and is always terminated; a longer value is cut to fit. Counts
 * (pkgnum, preReqNum, dfnnumber, payloadnum) never exceed their table.
 *
 * Threads: the request thread fills the table, then the one worker of the run
 * owns it; the job library calls getTOVAStatus and TOVAStatusCleanup from
 * threads of its own, which read only the status file.
 */
#ifndef TOVAPROVIDER_PKG_RECORDS_H
#define TOVAPROVIDER_PKG_RECORDS_H

#include <pthread.h>

#include <cmpidt.h>
#include <cmpift.h>

#define TOVA_TEXT_SIZE 200
#define TOVA_PKG_MAX 20
#define TOVA_PREREQ_MAX 5
#define TOVA_DFN_MAX 50
#define TOVA_PAYLOAD_ROWS_MAX 100
#define TOVA_PAYLOAD_RESULT_MAX 10
#define TOVA_PAYLOAD_NAME_SIZE 1024
#define TOVA_STATUS_LINE_SIZE 1024
#define TOVA_INSTANCE_ID_SIZE 40

/* orderFlag values */
#define TOVA_ORDER_UEFI 250
#define TOVA_ORDER_OTHER 300
#define TOVA_ORDER_XCU 350
#define TOVA_ORDER_FPGA 400
#define TOVA_ORDER_UNREAD 450
#define TOVA_ORDER_PREREQ_MISSING 999
#define TOVA_ORDER_FAILED 1000
#define TOVA_ORDER_NOT_SUPPORTED 1001
#define TOVA_ORDER_UNREADABLE 1002

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*PkgInstaller)(int pkgIdx, const CMPIContext *ctx);

typedef struct {
    char DFN[TOVA_TEXT_SIZE];
    char DeviceID[TOVA_TEXT_SIZE];
} DfnDeviceId;

typedef struct {
    char payload[TOVA_TEXT_SIZE];
    char DeviceID[TOVA_TEXT_SIZE];
} PayloadDeviceId;

typedef struct {
    char xmlURI[TOVA_TEXT_SIZE];
    char TFTPPayloadPkgURIs[TOVA_TEXT_SIZE];
    char localFile[TOVA_TEXT_SIZE];
    char status[TOVA_TEXT_SIZE];
    char manufacturer[TOVA_TEXT_SIZE];
    int orderFlag;
    int preReqNum;
    char identificationCode[TOVA_TEXT_SIZE];
    char type[TOVA_TEXT_SIZE];
    char name[TOVA_TEXT_SIZE];
    char preReq[TOVA_PREREQ_MAX][TOVA_TEXT_SIZE];
    char supersedes[TOVA_TEXT_SIZE];
    char category[TOVA_TEXT_SIZE];
    DfnDeviceId DFNDeviceIDArray[TOVA_DFN_MAX];
    int dfnnumber;
    PayloadDeviceId PayloadDeviceIDArray[TOVA_PAYLOAD_ROWS_MAX];
    PkgInstaller installer;
    int payloadnum;
} PkgRecord;

typedef struct {
    int order;
    char payload[TOVA_PAYLOAD_NAME_SIZE];
} PayloadResult;

extern CMPIBroker *ZAV_VMWarePackageInstallationBroker;
extern PkgRecord pkgInstance[TOVA_PKG_MAX];
extern int pkgnum;
extern int PkgSeq[TOVA_PKG_MAX];
extern PayloadResult payload_result[TOVA_PAYLOAD_RESULT_MAX];
/* 1 file, 2 tftp, 3 ftp, 4 sftp, 5 none of these */
extern int filelocation;
/* 1 once the last record of the list has a final status; read with atomic access */
extern int totalstatus;
extern pthread_mutex_t mutex;

/* Options of the current request: the status file is written only when
 * is_async_install is 1, and names the job in instanceID ("TOVA-n");
 * g_is_backup_update flashes the XCU's backup bank, g_is_noreboot_update
 * leaves the XCU running after its update. */
extern int is_sync_install;
extern int is_async_install;
extern int g_is_backup_update;
extern int g_is_noreboot_update;
/* 0 when the request's first location is tftp:// or sftp:// (the run then
 * ends with reset_cimmon), 1 otherwise. */
extern int invoke_client;
extern char instanceID[TOVA_INSTANCE_ID_SIZE];

/* Sets the package's status to "<id>: <code>: <message>" and republishes the
 * status line (and, for an asynchronous run, the job's status file). An index
 * outside the table is ignored. */
void update_Pkg_Install_status(int pkgIdx, int code, const char *message);
void set_totalstatus(int value);

/* The worker's run of job `number` starts and ends. While it runs, its job
 * reads Running whatever its packages' texts say (a package that succeeded
 * before the last one was installed does not end the job); once it has
 * ended, Completed or Exception (a package the run passed over still reads
 * "Initialization", which does not keep the job running). */
void run_started(long number);
void run_ended(long number);

/* Called by the job library by name. jobState and text keep their values when
 * the id has no "-" or the status file is missing or empty; text receives at
 * most textSize - 1 characters. Always returns 0. */
int getTOVAStatus(const char *jobId, int *jobState, char *text, int textSize);
/* 1 when the job's status file was removed, else 0. */
int TOVAStatusCleanup(const char *jobId);

/* Removes the transfer area and the marker file; 1 when the marker was removed. */
int reset_cimmon(void);
/* 1 when the debug log was removed. */
int DeleteTovaDebugLog(void);
/* Appends text unchanged to the debug log. */
void debug(const char *text);

#ifdef __cplusplus
}

namespace xcu::provider {

// The status text of a package whose installation failed (status 57), shared
// by every installer.
inline constexpr const char *kInstallErrorText = "Package installation error happened.";

// An index of the package table.
inline bool valid_pkg_index(int pkgIdx) { return pkgIdx >= 0 && pkgIdx < TOVA_PKG_MAX; }

}  // namespace xcu::provider
#endif

#endif
