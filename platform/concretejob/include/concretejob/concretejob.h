/*
 * The job library libconcretejob.so: a caller that starts long work makes a
 * job for it with create_job_instance, naming the library and the two
 * functions through which the job library follows the work; the same library
 * serves the jobs as ZAV_ConcreteJob instances in tova/cimv2 (instance
 * provider ZAV_ConcreteJobProvider).
 *
 * Threads: every function may be called from any thread at any time.
 */
#ifndef CONCRETEJOB_CONCRETEJOB_H
#define CONCRETEJOB_CONCRETEJOB_H

#include <cmpidt.h>
#include <cmpift.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONCRETEJOB_FIELD_SIZE 256

/* Four NUL-padded fields; each must hold its terminator. */
typedef struct {
    char prefix[CONCRETEJOB_FIELD_SIZE];          /* the job is named "<prefix>-<n>" */
    char libraryPath[CONCRETEJOB_FIELD_SIZE];     /* opened with dlopen */
    char statusFunction[CONCRETEJOB_FIELD_SIZE];  /* a JobStatusFunction in that library */
    char cleanupFunction[CONCRETEJOB_FIELD_SIZE]; /* a JobCleanupFunction in that library */
} JobDescriptor;

/* Reports the job's state (a CIM_ConcreteJob JobState) and a status text of
 * at most textSize - 1 characters; leaves both as they were when it has
 * nothing to tell. */
typedef int (*JobStatusFunction)(const char *jobId, int *jobState, char *text, int textSize);
/* Told once when the job is removed, to drop what the caller kept for it. */
typedef int (*JobCleanupFunction)(const char *jobId);

/*
 * Makes a job and writes its name, "<prefix>-<n>" with n counting from 1 in
 * the process, into instanceID (size bytes, terminated). Returns 0 on
 * success. Non-zero, and no job kept, for a null argument, a field without
 * its terminator or empty, a name that does not fit into size bytes, a
 * library that does not open or lacks either function, and whenever the
 * environment variable XCU_CONCRETEJOB_MODE is "refuse".
 */
int create_job_instance(char *instanceID, int size, const JobDescriptor *descriptor);

CMPIInstanceMI *ZAV_ConcreteJobProvider_Create_InstanceMI(const CMPIBroker *broker,
                                                          const CMPIContext *ctx, CMPIStatus *rc);

#ifdef __cplusplus
}
#endif

#endif
