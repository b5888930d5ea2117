/*
 * A provider library built from the stub macros alone, loaded by
 * host_load_test the way a CMPI host loads one. It is compiled as C and as
 * C++, both with hidden default visibility, so only CMPI_EXTERN_C makes the
 * factories reachable.
 */
#include <cmpift.h>

/* Filled in by the factories that the stub macros at the end define. XcuEnumInstanceNames needs it
   to create objects, so it works only after a factory has run. */
static const CMPIBroker *broker;

/* Agrees to be unloaded only when the host is terminating; at any other time it asks to stay
   loaded. */
static CMPIStatus XcuCleanup(CMPIInstanceMI *mi, const CMPIContext *ctx, CMPIBoolean terminating) {
    (void)mi;
    (void)ctx;
    if (!terminating)
        CMReturn(CMPI_RC_DO_NOT_UNLOAD);
    CMReturn(CMPI_RC_OK);
}

/* Returns one path built through the broker that created the MI. */
static CMPIStatus XcuEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                       const CMPIResult *rslt, const CMPIObjectPath *ref) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIObjectPath *op;
    /* Keys are passed by address together with a type, so the number needs a variable, and its
       type must agree with the CMPI_uint32 given to CMAddKey. */
    CMPIUint32 id = 7;
    (void)mi;
    (void)ctx;
    (void)ref;
    op = CMNewObjectPath(broker, "root/xcu", "XCU_Node", &rc);
    /* Without a path the broker's own status is passed on, and the result gets neither data nor
       the done mark. */
    if (op == NULL)
        return rc;
    CMAddKey(op, "Id", &id, CMPI_uint32);
    CMReturnObjectPath(rslt, op);
    /* The release has to follow the hand-over to the result, since op must still exist when
       CMReturnObjectPath reads it. */
    CMRelease(op);
    CMReturnDone(rslt);
    CMReturn(CMPI_RC_OK);
}

/* The common refusal of the remaining instance operations, which forward here and pass NULL where
   they have no property list. */
static CMPIStatus XcuEnumInstances(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                   const CMPIResult *rslt, const CMPIObjectPath *ref,
                                   const char **properties) {
    (void)mi;
    (void)ctx;
    (void)rslt;
    (void)ref;
    (void)properties;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus XcuGetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *ref, const char **properties) {
    return XcuEnumInstances(mi, ctx, rslt, ref, properties);
}

static CMPIStatus XcuCreateInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                    const CMPIResult *rslt, const CMPIObjectPath *ref,
                                    const CMPIInstance *inst) {
    (void)inst;
    return XcuEnumInstances(mi, ctx, rslt, ref, NULL);
}

static CMPIStatus XcuModifyInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                    const CMPIResult *rslt, const CMPIObjectPath *ref,
                                    const CMPIInstance *inst, const char **properties) {
    (void)inst;
    return XcuEnumInstances(mi, ctx, rslt, ref, properties);
}

static CMPIStatus XcuDeleteInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                    const CMPIResult *rslt, const CMPIObjectPath *ref) {
    return XcuEnumInstances(mi, ctx, rslt, ref, NULL);
}

static CMPIStatus XcuExecQuery(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                               const CMPIObjectPath *ref, const char *query, const char *lang) {
    (void)query;
    (void)lang;
    return XcuEnumInstances(mi, ctx, rslt, ref, NULL);
}

static CMPIStatus XcuMethodCleanup(CMPIMethodMI *mi, const CMPIContext *ctx,
                                   CMPIBoolean terminating) {
    (void)mi;
    (void)ctx;
    (void)terminating;
    CMReturn(CMPI_RC_OK);
}

/* Answers "Ping" with the uint32 42 through the result. */
static CMPIStatus XcuInvokeMethod(CMPIMethodMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                  const CMPIObjectPath *ref, const char *method, const CMPIArgs *in,
                                  CMPIArgs *out) {
    CMPIUint32 answer = 42;
    (void)mi;
    (void)ctx;
    (void)ref;
    (void)in;
    (void)out;
    /* The null test must come first, because method[0] reads through the pointer. Only the first
       character is compared, so every name beginning with P gets the answer, while an empty name
       is refused as not found. */
    if (method == NULL || method[0] != 'P')
        CMReturn(CMPI_RC_ERR_METHOD_NOT_FOUND);
    /* Data goes in before the done mark, which tells the reader of the result that nothing more
       follows. */
    CMReturnData(rslt, &answer, CMPI_uint32);
    CMReturnDone(rslt);
    CMReturn(CMPI_RC_OK);
}

/* Just two factories come out of this, Xcu_Create_InstanceMI and Xcu_Create_MethodMI, and both
   store into the same broker variable. */
CMInstanceMIStub(Xcu, Xcu, broker, CMNoHook) CMMethodMIStub(Xcu, Xcu, broker, CMNoHook)
