/*
 * A provider written the way CMPI providers are written: MI stubs, CMReturn
 * in if/else, status macros with and without a status pointer. Built as C with
 * -Wall -Wextra -Werror -pedantic; main checks what the stubs generated.
 */
#include <cmpift.h>
#include <cmpimacs.h>
#include <string.h>

/* The third argument of each stub macro below. The factories store the broker they are called with
   here, and main checks that after creating the first MI. */
static const CMPIBroker *broker;
/* Counts runs of the hook expression given to the instance stub. The other stubs get CMNoHook, so
   one instance factory call leaves it at 1. */
static int hookRuns;

#define UNUSED(x) (void)(x)

/* Gives a different code for each value of terminating, so main can tell that the flag gets
   through the function table. CMReturn stands unbraced before else and must therefore expand to
   one statement. */
static CMPIStatus TestCleanup(CMPIInstanceMI *mi, const CMPIContext *ctx, CMPIBoolean terminating) {
    UNUSED(mi);
    UNUSED(ctx);
    if (terminating)
        CMReturn(CMPI_RC_OK);
    else
        CMReturn(CMPI_RC_DO_NOT_UNLOAD);
}

/* The common refusal of the instance functions: the ones that follow drop their extra arguments
   and return this answer, so a change of the code here changes them all. */
static CMPIStatus TestEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                        const CMPIResult *rslt, const CMPIObjectPath *op) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(rslt);
    UNUSED(op);
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus TestEnumInstances(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                    const CMPIResult *rslt, const CMPIObjectPath *op,
                                    const char **properties) {
    UNUSED(properties);
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

static CMPIStatus TestGetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char **properties) {
    UNUSED(properties);
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

/* The stub macro finds this function by pasting the suffix CreateInstance onto the prefix Test, so
   renaming it breaks the expansion further down. */
static CMPIStatus TestCreateInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op,
                                     const CMPIInstance *inst) {
    UNUSED(inst);
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

/* Parameter order and types have to match the modifyInstance member of the function table; a
   mismatch is a pointer type warning, which -Werror turns into a failed build. main also compares
   this function's address with the table entry. */
static CMPIStatus TestModifyInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op,
                                     const CMPIInstance *inst, const char **properties) {
    UNUSED(inst);
    UNUSED(properties);
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

static CMPIStatus TestDeleteInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op) {
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

/* main checks the execQuery entry of the table against this address, which would show a stub that
   put another function in that slot. */
static CMPIStatus TestExecQuery(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                const CMPIObjectPath *op, const char *query, const char *lang) {
    UNUSED(query);
    UNUSED(lang);
    return TestEnumInstanceNames(mi, ctx, rslt, op);
}

/* Unlike TestCleanup, this gives the same answer whether or not the host is terminating. */
static CMPIStatus TestMethodCleanup(CMPIMethodMI *mi, const CMPIContext *ctx,
                                    CMPIBoolean terminating) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(terminating);
    CMReturn(CMPI_RC_OK);
}

/* Knows no methods: a null name gives CMPI_RC_ERR_INVALID_PARAMETER and every other name, such as
   "m" from main, CMPI_RC_ERR_METHOD_NOT_FOUND. The two codes let main see which branch ran. */
static CMPIStatus TestInvokeMethod(CMPIMethodMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                   const CMPIObjectPath *op, const char *method, const CMPIArgs *in,
                                   CMPIArgs *out) {
    /* There is no initialiser, so whichever branch runs has to fill the status before it is
       returned. */
    CMPIStatus st;
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(rslt);
    UNUSED(op);
    UNUSED(in);
    UNUSED(out);
    if (method == NULL)
        CMSetStatus(&st, CMPI_RC_ERR_INVALID_PARAMETER);
    else
        CMSetStatusWithString(&st, CMPI_RC_ERR_METHOD_NOT_FOUND, NULL);
    /* With a null status pointer the macro must do nothing. st keeps the code set above, and main
       would notice if it did not. */
    CMSetStatus((CMPIStatus *)NULL, CMPI_RC_ERR_FAILED);
    return st;
}

static CMPIStatus TestAssociationCleanup(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                         CMPIBoolean terminating) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(terminating);
    CMReturn(CMPI_RC_OK);
}

/* The common refusal of the association functions; the three that follow forward to it. */
static CMPIStatus TestAssociators(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char *assocClass, const char *resultClass, const char *role,
                                  const char *resultRole, const char **properties) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(rslt);
    UNUSED(op);
    UNUSED(assocClass);
    UNUSED(resultClass);
    UNUSED(role);
    UNUSED(resultRole);
    UNUSED(properties);
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

/* The names variant takes no property list, hence the NULL at the end. */
static CMPIStatus TestAssociatorNames(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                      const CMPIResult *rslt, const CMPIObjectPath *op,
                                      const char *assocClass, const char *resultClass,
                                      const char *role, const char *resultRole) {
    return TestAssociators(mi, ctx, rslt, op, assocClass, resultClass, role, resultRole, NULL);
}

/* References have neither an association class nor a result role, so NULL fills those two places;
   resultClass and role keep their own positions. */
static CMPIStatus TestReferences(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const char *resultClass, const char *role,
                                 const char **properties) {
    return TestAssociators(mi, ctx, rslt, op, NULL, resultClass, role, NULL, properties);
}

/* Lacks the property list as well, so three of the forwarded arguments are NULL. */
static CMPIStatus TestReferenceNames(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op,
                                     const char *resultClass, const char *role) {
    return TestAssociators(mi, ctx, rslt, op, NULL, resultClass, role, NULL, NULL);
}

static CMPIStatus TestPropertyCleanup(CMPIPropertyMI *mi, const CMPIContext *ctx,
                                      CMPIBoolean terminating) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(terminating);
    CMReturn(CMPI_RC_OK);
}

/* Accepts any value except a null one. main passes data whose state is CMPI_nullValue and expects
   CMPI_RC_ERR_INVALID_PARAMETER back. */
static CMPIStatus TestSetProperty(CMPIPropertyMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char *name, const CMPIData data) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(rslt);
    UNUSED(op);
    UNUSED(name);
    /* The macro returns from the function, so the OK below is reached only for a value that is not
       null. */
    if (CMIsNullValue(data))
        CMReturn(CMPI_RC_ERR_INVALID_PARAMETER);
    CMReturn(CMPI_RC_OK);
}

static CMPIStatus TestGetProperty(CMPIPropertyMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char *name) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(rslt);
    UNUSED(op);
    UNUSED(name);
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus TestIndicationCleanup(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                        CMPIBoolean terminating) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(terminating);
    CMReturn(CMPI_RC_OK);
}

/* The common OK of the filter functions. The polling, activation and deactivation functions
   forward here with NULL as owner, because their signatures have none. */
static CMPIStatus TestAuthorizeFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                      const CMPISelectExp *filter, const char *className,
                                      const CMPIObjectPath *op, const char *owner) {
    UNUSED(mi);
    UNUSED(ctx);
    UNUSED(filter);
    UNUSED(className);
    UNUSED(op);
    UNUSED(owner);
    CMReturn(CMPI_RC_OK);
}

static CMPIStatus TestMustPoll(CMPIIndicationMI *mi, const CMPIContext *ctx,
                               const CMPISelectExp *filter, const char *className,
                               const CMPIObjectPath *classPath) {
    return TestAuthorizeFilter(mi, ctx, filter, className, classPath, NULL);
}

/* The first flag is dropped, so the first activation of a filter and later ones get the same
   answer. */
static CMPIStatus TestActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                     const CMPISelectExp *filter, const char *className,
                                     const CMPIObjectPath *classPath, CMPIBoolean first) {
    UNUSED(first);
    return TestAuthorizeFilter(mi, ctx, filter, className, classPath, NULL);
}

/* Drops the last flag in the same way; the final deactivation is not treated specially. */
static CMPIStatus TestDeActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                       const CMPISelectExp *filter, const char *className,
                                       const CMPIObjectPath *classPath, CMPIBoolean last) {
    UNUSED(last);
    return TestAuthorizeFilter(mi, ctx, filter, className, classPath, NULL);
}

/* Answers OK while TestDisableIndications answers not supported. main does not call either: it
   compares both table entries by address, which catches the two being swapped. */
static CMPIStatus TestEnableIndications(CMPIIndicationMI *mi, const CMPIContext *ctx) {
    UNUSED(mi);
    UNUSED(ctx);
    CMReturn(CMPI_RC_OK);
}

static CMPIStatus TestDisableIndications(CMPIIndicationMI *mi, const CMPIContext *ctx) {
    UNUSED(mi);
    UNUSED(ctx);
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

/* Each stub expands to definitions at file scope, among them a factory named Test_Create_ plus the
   MI type, so no semicolons separate them. The last argument runs when the factory is called:
   hookRuns++ for the instance MI, nothing for the others. */
CMInstanceMIStub(Test, Test, broker, hookRuns++) CMMethodMIStub(Test, Test, broker, CMNoHook)
    CMAssociationMIStub(Test, Test, broker, CMNoHook) CMPropertyMIStub(Test, Test, broker, CMNoHook)
        CMIndicationMIStub(Test, Test, broker, CMNoHook)

/* The factories have the signature a host calls them with. */
#define FACTORY(f, mi)                                                                    \
    _Static_assert(                                                                       \
        _Generic(&f, mi * (*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *) : 1, \
                 default : 0),                                                            \
        #f)
            FACTORY(Test_Create_InstanceMI, CMPIInstanceMI);
/* _Generic yields 1 only when the address of the factory has exactly the listed pointer type and 0
   otherwise, so a deviating signature stops the build, with the factory's name as the message. */
FACTORY(Test_Create_MethodMI, CMPIMethodMI);
FACTORY(Test_Create_AssociationMI, CMPIAssociationMI);
FACTORY(Test_Create_PropertyMI, CMPIPropertyMI);
FACTORY(Test_Create_IndicationMI, CMPIIndicationMI);

/* Adds 0 or 1 to failures for every group of comparisons and goes on, so a failed group does not
   hide the rest; only the exit code reports the outcome. */
int main(void) {
    /* All function tables are null, so neither the factories nor the provider functions called
       here may make a broker up-call. */
    static const CMPIBroker fakeBroker = {NULL, NULL, NULL, NULL, NULL};
    /* Starts as an error so that the OK checked below can only have been written by the factory. */
    CMPIStatus rc = {CMPI_RC_ERR_FAILED, NULL};
    CMPIInstanceMI *imi = Test_Create_InstanceMI(&fakeBroker, NULL, &rc);
    CMPIMethodMI *mmi;
    CMPIIndicationMI *ind;
    CMPIData null = {CMPI_uint32, CMPI_nullValue, {0}};
    int failures = 0;

    failures += rc.rc != CMPI_RC_OK || broker != &fakeBroker || hookRuns != 1;
    /* The MI name is the kind of MI followed by the name given to the stub: "instance" and "Test"
       make "instanceTest". */
    failures += strcmp(imi->ft->miName, "instanceTest") != 0;
    failures += imi->ft->ftVersion != 200 || imi->ft->miVersion != 200;
    failures += imi->ft->cleanup(imi, NULL, 1).rc != CMPI_RC_OK;
    failures += imi->ft->cleanup(imi, NULL, 0).rc != CMPI_RC_DO_NOT_UNLOAD;
    failures +=
        imi->ft->execQuery != TestExecQuery || imi->ft->modifyInstance != TestModifyInstance;

    /* The null status pointer is deliberate: from here on the factories have to work without a
       place to report to. */
    mmi = Test_Create_MethodMI(&fakeBroker, NULL, NULL);
    failures += strcmp(mmi->ft->miName, "methodTest") != 0;
    failures += mmi->ft->invokeMethod(mmi, NULL, NULL, NULL, NULL, NULL, NULL).rc !=
                CMPI_RC_ERR_INVALID_PARAMETER;
    failures += mmi->ft->invokeMethod(mmi, NULL, NULL, NULL, "m", NULL, NULL).rc !=
                CMPI_RC_ERR_METHOD_NOT_FOUND;

    failures += strcmp(Test_Create_AssociationMI(&fakeBroker, NULL, NULL)->ft->miName,
                       "associationTest") != 0;
    /* The MI argument may be null because TestSetProperty ignores it; only the null state of the
       data decides the answer. */
    failures += Test_Create_PropertyMI(&fakeBroker, NULL, NULL)
                    ->ft->setProperty(NULL, NULL, NULL, NULL, "p", null)
                    .rc != CMPI_RC_ERR_INVALID_PARAMETER;

    ind = Test_Create_IndicationMI(&fakeBroker, NULL, NULL);
    /* The indication stub writes its kind with a capital I, unlike the lower-case "instance",
       "method" and "association". */
    failures += strcmp(ind->ft->miName, "IndicationTest") != 0;
    failures += ind->ft->enableIndications != TestEnableIndications;
    failures += ind->ft->disableIndications != TestDisableIndications;

    /* The cast is needed because the macro may name a member of the object; the null test has to
       come before any such access. */
    failures += !CMIsNullObject((CMPIString *)NULL);
    /* CMIsNullValue is expected to give the state bit itself, not just something nonzero. The
       value is neither a key nor an array, so the other two must give exactly 0. */
    failures +=
        CMIsNullValue(null) != CMPI_nullValue || CMIsKeyValue(null) != 0 || CMIsArray(null) != 0;
    return failures == 0 ? 0 : 1;
}
