/*
 * Every fixed path of the product, in one place. These are the real paths of a
 * host; the simulated host of the testbed makes them private to each test.
 */
#ifndef XCU_PATHS_H
#define XCU_PATHS_H

/* Node mapping file, written by XCUNTService -update, read by every other deliverable. */
#define XCU_NODEMAP_PATH "/etc/cim/zav/nodemapping"
/* Re-configuration request; whatever answers it removes the file. */
#define XCU_NETWORK_FLAG_PATH "/tmp/networkflag"
/* Port of the XCU's CIM server that answered last. */
#define XCU_PORT_FILE_PATH "/etc/cim/zav/schemaport"
/* Installation-time settings (fallback credentials, trust store); root only. */
#define XCU_SETTINGS_PATH "/etc/cim/zav/settings.conf"

/* Diagnostic log: written only while the flag file exists. */
#define XCU_DIAG_LOG_FLAG_PATH "/tmp/ZAVXCULOG"
#define XCU_DIAG_LOG_PATH "/tmp/ZAVXCULog.log"

/* IPMI driver devices of the host, one per node. */
#define XCU_DEV_DIR "/dev"
#define XCU_IPMI_DEV_FORMAT "/dev/ipmi%d"
#define XCU_IPMI_DEV0 "/dev/ipmi0"

/* Schema importer (xcuschema): its state file, in the directory it creates. */
#define XCU_ZAV_CONFIG_DIR "/etc/cim/zav/"
#define XCU_SCHEMA_STATE_PATH "/etc/cim/zav/xcu_fw_schema"
/* Present: the importer takes only the reduced class set. */
#define XCU_CERT_FLAG_PATH "/tmp/CERT_FLAG"
/* The importer's trees: the whole area, node 0's converted work tree, the finished
 * stage tree the starter takes over, and the scratch directory of the archive way. */
#define XCU_XPT_DIR "/tmp/xpt"
#define XCU_XPT_STAGE_TMP_DIR "/tmp/xpt/stage_tmp/"
#define XCU_XPT_STAGE_DIR "/tmp/xpt/stage/"
#define XCU_XPT_WORK_DIR "/tmp/xpt_work/"
/* The host's saved CIM repository, source of the archive way. */
#define XCU_REPOSITORY_ARCHIVE_PATH "/bootbank/cimstgc.tgz"
/* The host CIM server's registration of the pass-through provider. */
#define XCU_PASSTHRU_REGISTRATION_PATH "/var/lib/sfcb/registration/vmw_xcupassthru-providerRegister"

/* Package installation provider (libtovaprovider): its debug log, the job's
 * status files and marker, the transfer area the XCU fills, the payload
 * configuration of an unpacked adapter package, and the job library. */
#define XCU_TOVA_DEBUG_LOG_PATH "/tmp/tovadebug.txt"
#define XCU_TOVA_STATUS_DIR "/tmp/sfcb"
#define XCU_TOVA_STATUS_FILE_PREFIX "/tmp/sfcb/tovastat"
#define XCU_TOVA_STATUS_TRACE_PATH "/tmp/sfcb/getTOVAStatus.txt"
#define XCU_TOVA_LOCK_FILE_PATH "/tmp/sfcb/tova.safelock"
#define XCU_TOVA_FILESTORE_DIR "/var/tmp/filestore"
#define XCU_TOVA_PAYLOAD_CONFIG_PATH "/var/tmp/ZAV/Qelma/Package/image/payload.xml"
#define XCU_TOVA_PROVIDER_LIBRARY_PATH "/usr/lib/cim/libtovaprovider.so"
#define XCU_CONCRETE_JOB_LIBRARY_PATH "/usr/lib/cim/libconcretejob.so"

#endif
