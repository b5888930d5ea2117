/*
 * Loads the stub-built provider libraries named on the command line as a
 * CMPI host does: dlopen, look up <name>_Create_<type>MI, pre-set the status
 * to OK, accept the MI only when the pointer is non-NULL and the status still
 * OK, check the table's versions against the broker's level, then call
 * through the table.
 */
#include "xcunative/objects.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Reports a failed check with its source text and carries on, so one run can show several
   failures; the tally in failures decides the exit status. The do/while (0) wrapper makes each use
   a single statement. */
#define EXPECT(c)                                                          \
    do {                                                                   \
        if (!(c)) {                                                        \
            fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #c); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

static int failures;

/* Put into the broker's eft table by main, so a provider that asks the broker for an object path
   gets a native one. The broker handle plays no part. */
static CMPIObjectPath *newObjectPath(const CMPIBroker *mb, const char *ns, const char *cn,
                                     CMPIStatus *rc) {
    (void)mb;
    return native_new_CMPIObjectPath(ns, cn, rc);
}

/* These are function types, not pointer types, which is why the variables that hold the factories
   are declared with a star. */
typedef CMPIInstanceMI *InstanceFactory(const CMPIBroker *, const CMPIContext *, CMPIStatus *);
typedef CMPIMethodMI *MethodFactory(const CMPIBroker *, const CMPIContext *, CMPIStatus *);

static void loadProvider(const char *file, const CMPIBroker *mb, const CMPIContext *ctx) {
    /* RTLD_NOW makes an unresolved function symbol fail here instead of at its first call.
       RTLD_LOCAL keeps one library's symbols from resolving references in those loaded later,
       which matters because each exports the same factory names. */
    void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    InstanceFactory *createInstance;
    MethodFactory *createMethod;
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIInstanceMI *imi;
    CMPIMethodMI *mmi;
    CMPIResult *rslt;
    CMPIData d;

    EXPECT(lib != NULL);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return;
    }
    /* Function pointers from dlsym: the POSIX way round the object-pointer cast. */
    *(void **)&createInstance = dlsym(lib, "Xcu_Create_InstanceMI");
    *(void **)&createMethod = dlsym(lib, "Xcu_Create_MethodMI");
    EXPECT(createInstance != NULL && createMethod != NULL);
    EXPECT(dlsym(lib, "XcuEnumInstanceNames") == NULL); /* provider functions stay private */
    if (createInstance == NULL || createMethod == NULL) {
        dlclose(lib);
        return;
    }

    imi = createInstance(mb, ctx, &rc);
    EXPECT(imi != NULL && rc.rc == CMPI_RC_OK);
    EXPECT(imi->ft->ftVersion == CMPICurrentVersion && imi->ft->miVersion <= imi->ft->ftVersion);
    /* The broker may be newer than the provider's table but not older, as the provider could
       otherwise expect entries the broker lacks. */
    EXPECT((unsigned)imi->ft->ftVersion <= mb->bft->brokerVersion);
    EXPECT(strcmp(imi->ft->miName, "instanceXcu") == 0);
    rslt = native_new_CMPIResult(&rc);
    EXPECT(imi->ft->enumerateInstanceNames(imi, ctx, rslt, NULL).rc == CMPI_RC_OK);
    EXPECT(native_result_count(rslt) == 1 && native_result_done(rslt));
    d = native_result_at(rslt, 0);
    EXPECT(d.type == CMPI_ref && CMGetKey(d.value.ref, "Id", &rc).value.uint32 == 7);
    CMRelease(rslt);
    /* With terminating 0 the provider must decline to be unloaded; only the call with 1 has to
       succeed, so it comes second. */
    EXPECT(imi->ft->cleanup(imi, ctx, 0).rc == CMPI_RC_DO_NOT_UNLOAD);
    EXPECT(imi->ft->cleanup(imi, ctx, 1).rc == CMPI_RC_OK);

    /* rc has been passed to other calls since the first factory, so it is set to OK again: a
       factory that leaves it untouched then counts as successful. */
    rc.rc = CMPI_RC_OK;
    mmi = createMethod(mb, ctx, &rc);
    EXPECT(mmi != NULL && rc.rc == CMPI_RC_OK && strcmp(mmi->ft->miName, "methodXcu") == 0);
    rslt = native_new_CMPIResult(&rc);
    EXPECT(mmi->ft->invokeMethod(mmi, ctx, rslt, NULL, "Ping", NULL, NULL).rc == CMPI_RC_OK);
    d = native_result_at(rslt, 0);
    EXPECT(native_result_count(rslt) == 1 && d.type == CMPI_uint32 && d.value.uint32 == 42);
    EXPECT(mmi->ft->invokeMethod(mmi, ctx, rslt, NULL, "Other", NULL, NULL).rc ==
           CMPI_RC_ERR_METHOD_NOT_FOUND);
    CMRelease(rslt);
    EXPECT(mmi->ft->cleanup(mmi, ctx, 1).rc == CMPI_RC_OK);
    /* Comes last because the code reached through imi and mmi belongs to the library. */
    dlclose(lib);
}

int main(int argc, char **argv) {
    CMPIBrokerFT bft;
    CMPIBrokerEncFT eft;
    CMPIBroker broker;
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIContext *ctx = native_new_CMPIContext(&rc);
    int i;

    /* Zeroing leaves every slot not set below null, so a provider that needs another broker call
       must have it filled in here. */
    memset(&bft, 0, sizeof bft);
    memset(&eft, 0, sizeof eft);
    bft.brokerCapabilities = CMPI_MB_Class_2;
    bft.brokerVersion = CMPIVersion200;
    bft.brokerName = "host_load_test";
    eft.newObjectPath = newObjectPath;
    broker.hdl = NULL;
    broker.bft = &bft;
    broker.eft = &eft;
    broker.xft = NULL;
    broker.mft = NULL;
    CMAddContextEntry(ctx, CMPIInitNameSpace, "root/xcu", CMPI_chars);

    /* Running with no libraries counts as a failure, so an empty argument list cannot pass. */
    EXPECT(argc > 1);
    for (i = 1; i < argc; ++i) loadProvider(argv[i], &broker, ctx);
    CMRelease(ctx);
    /* Returns 1 rather than the count, since an exit status keeps only eight bits and 256 failures
       would read as 0. */
    return failures == 0 ? 0 : 1;
}
