/*
 * The macros that the standard's 2.0 macro file gets wrong, run in their
 * working forms against native objects and a small broker: broker up-calls by
 * their 2.0 member names, CMGetMessage with CMFmt* arguments, status macros
 * that build strings, CMObjectPathToString and CMGetCharPtr.
 */
#include <cmpift.h>
#include <cmpimacs.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "xcunative/objects.h"

/* A void cast counts as a use, so up-calls can keep the full signature their function table asks
   for without unused-parameter warnings. */
#define UNUSED(x) (void)(x)

/* Every failed EXPECT adds one and the run carries on, so one run reports all broken checks; main
   turns a nonzero count into exit code 1. */
static int failures;
#define EXPECT(cond)                                                           \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* The broker up-calls record their arguments in these variables and main compares them by address.
   A match shows that the CB* macro passed the caller's own pointer in the right position, not
   merely something equal to it. */
static const CMPIObjectPath *lastPath;
static const char **lastProperties;
static int modifyCalls;

/* Wraps the given path in an array of one reference and makes an enumeration over it, so an
   up-call's answer can be traced back to the path it received. */
static CMPIEnumeration *enumOf(const CMPIObjectPath *op, CMPIStatus *rc) {
    CMPIArray *arr = native_new_CMPIArray(1, CMPI_ref, rc);
    CMPIValue v;
    /* The cast drops const because the ref member of CMPIValue is a non-const pointer; nothing
       here changes the path through it. */
    v.ref = (CMPIObjectPath *)op;
    CMSetArrayElementAt(arr, 0, &v, CMPI_ref);
    return native_new_CMPIEnumeration(arr, rc);
}

static CMPIEnumeration *enumerateInstanceNames(const CMPIBroker *mb, const CMPIContext *ctx,
                                               const CMPIObjectPath *op, CMPIStatus *rc) {
    UNUSED(mb);
    UNUSED(ctx);
    lastPath = op;
    return enumOf(op, rc);
}

/* Hands out the path, not an instance. That is enough here, since main looks only at the recorded
   property list and at the enumeration being non-null. */
static CMPIEnumeration *enumerateInstances(const CMPIBroker *mb, const CMPIContext *ctx,
                                           const CMPIObjectPath *op, const char **properties,
                                           CMPIStatus *rc) {
    UNUSED(mb);
    UNUSED(ctx);
    lastPath = op;
    lastProperties = properties;
    return enumOf(op, rc);
}

/* Serves two macros, CBModifyInstance and CBSetInstance. The call counter shows that each of them
   arrived here, and the recorded property list tells them apart. */
static CMPIStatus modifyInstance(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const CMPIInstance *inst,
                                 const char **properties) {
    CMPIStatus st = {CMPI_RC_OK, NULL};
    UNUSED(mb);
    UNUSED(ctx);
    UNUSED(inst);
    lastPath = op;
    lastProperties = properties;
    ++modifyCalls;
    return st;
}

/* Backs the macros that build a status text: without this member in the encoding table they would
   have nothing to make their message string with. */
static CMPIString *newString(const CMPIBroker *mb, const char *data, CMPIStatus *rc) {
    UNUSED(mb);
    return native_new_CMPIString(data, rc);
}

/* Formats the (type, value) pairs the CMFmt* macros produce. */
static CMPIString *getMessage(const CMPIBroker *mb, const char *msgId, const char *defMsg,
                              CMPIStatus *rc, CMPICount count, ...) {
    char buf[256];
    /* Length of the text so far. With the arguments main passes it grows 4 for "Fmt:", then 7, 9,
       13, 15, 17 and 21 for the finished "Fmt: -5 7 1.5 1 c str". */
    size_t used = 0;
    CMPICount i;
    va_list ap;
    UNUSED(mb);
    UNUSED(msgId);
    used += (size_t)snprintf(buf, sizeof buf, "%s:", defMsg);
    va_start(ap, count);
    /* snprintf returns the length it wanted to write, so after a truncation used can exceed 256.
       Testing it before each pair keeps the subtraction for room from wrapping to a huge size. */
    for (i = 0; i < count && used < sizeof buf; ++i) {
        /* Each pair takes two variable arguments, type first. Narrow integers arrive promoted to
           int, so the tag is read as int. */
        int type = va_arg(ap, int);
        size_t room = sizeof buf - used;
        switch (type) {
            case CMPI_sint32:
                /* The type named in va_arg must be the one the CMFmt* macro casts to, not the one
                   the tag suggests: a sint32 travels as long, and a boolean further down as int. */
                used += (size_t)snprintf(buf + used, room, " %ld", va_arg(ap, long));
                break;
            case CMPI_uint64:
                used += (size_t)snprintf(buf + used, room, " %llu", va_arg(ap, unsigned long long));
                break;
            case CMPI_real64:
                used += (size_t)snprintf(buf + used, room, " %.1f", va_arg(ap, double));
                break;
            case CMPI_boolean:
                used += (size_t)snprintf(buf + used, room, " %d", va_arg(ap, int));
                break;
            case CMPI_chars:
                used += (size_t)snprintf(buf + used, room, " %s", va_arg(ap, char *));
                break;
            case CMPI_string:
                used += (size_t)snprintf(buf + used, room, " %s",
                                         CMGetCharPtr(va_arg(ap, CMPIString *)));
                break;
            default:
                used += (size_t)snprintf(buf + used, room, " ?");
                break;
        }
    }
    va_end(ap);
    return native_new_CMPIString(buf, rc);
}

/* The unbraced if/else is the point of this function: CMReturnWithChars followed by a semicolon
   has to form a single statement, or the else would no longer belong to the if and the file would
   not compile. */
static CMPIStatus returnsWithChars(const CMPIBroker *b, int fail) {
    if (fail)
        CMReturnWithChars(b, CMPI_RC_ERR_FAILED, "it failed");
    else
        CMReturn(CMPI_RC_OK);
}

int main(void) {
    CMPIBrokerFT bft;
    CMPIBrokerEncFT eft;
    CMPIBroker broker;
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIStatus st;
    CMPIObjectPath *op;
    CMPIInstance *inst;
    CMPIEnumeration *en;
    CMPIString *msg, *arg;
    CMPIData item;
    const char *props[] = {"Name", NULL};
    CMPISint32 port = 5989;

    /* Zeroing both tables leaves every member that is not assigned below a null pointer, so a
       macro that reached for a different up-call would not find one. */
    memset(&bft, 0, sizeof bft);
    memset(&eft, 0, sizeof eft);
    bft.brokerCapabilities = CMPI_MB_Class_2;
    bft.brokerName = "test";
    bft.enumerateInstanceNames = enumerateInstanceNames;
    bft.enumerateInstances = enumerateInstances;
    bft.modifyInstance = modifyInstance;
    eft.newString = newString;
    eft.getMessage = getMessage;
    broker.hdl = NULL;
    broker.bft = &bft;
    broker.eft = &eft;
    broker.xft = NULL;
    broker.mft = NULL;

    EXPECT(CBGetClassification(&broker) == CMPI_MB_Class_2);
    EXPECT(strcmp(CBBrokerName(&broker), "test") == 0);

    op = native_new_CMPIObjectPath("root/cimv2", "X_Port", &rc);
    CMAddKey(op, "Port", &port, CMPI_sint32);
    msg = CMObjectPathToString(op, &rc);
    EXPECT(rc.rc == CMPI_RC_OK && strcmp(CMGetCharPtr(msg), "root/cimv2:X_Port.Port=5989") == 0);

    /* The enumeration comes from enumOf, so its first element leads back to op and must carry the
       class name X_Port. */
    en = CBEnumInstanceNames(&broker, NULL, op, &rc);
    EXPECT(lastPath == op && CMHasNext(en, &rc));
    /* The macros evaluate the object twice, as the standard's do: no side effects in arguments. */
    item = CMGetNext(en, &rc);
    EXPECT(strcmp(CMGetCharPtr(CMGetClassName(item.value.ref, &rc)), "X_Port") == 0);
    CMRelease(en);
    en = CBEnumInstances(&broker, NULL, op, props, &rc);
    EXPECT(lastProperties == props && en != NULL);
    CMRelease(en);

    inst = native_new_CMPIInstance(op, &rc);
    st = CBModifyInstance(&broker, NULL, op, inst, props);
    EXPECT(st.rc == CMPI_RC_OK && modifyCalls == 1 && lastProperties == props);
    /* CBSetInstance takes no property list and must reach modifyInstance with NULL in that place.
       The previous call left props in lastProperties, so seeing NULL proves that the value was
       written anew. */
    st = CBSetInstance(&broker, NULL, op, inst);
    EXPECT(st.rc == CMPI_RC_OK && modifyCalls == 2 && lastProperties == NULL);

    arg = native_new_CMPIString("str", &rc);
    msg = CMGetMessage(&broker, "id", "Fmt", &rc,
                       CMFmtArgs6(CMFmtSint(-5), CMFmtUint64(7), CMFmtReal(1.5), CMFmtBoolean(1),
                                  CMFmtChars("c"), CMFmtString(arg)));
    EXPECT(msg != NULL && strcmp(CMGetCharPtr(msg), "Fmt: -5 7 1.5 1 c str") == 0);
    CMRelease(msg);
    CMRelease(arg);

    st = returnsWithChars(&broker, 1);
    EXPECT(st.rc == CMPI_RC_ERR_FAILED && st.msg && strcmp(CMGetCharPtr(st.msg), "it failed") == 0);
    /* The message was created for this status by newString, so the receiver of the status releases
       it. */
    CMRelease(st.msg);
    st = returnsWithChars(&broker, 0);
    EXPECT(st.rc == CMPI_RC_OK && st.msg == NULL);

    CMSetStatusWithChars(&broker, &rc, CMPI_RC_ERR_NOT_FOUND, "gone");
    EXPECT(rc.rc == CMPI_RC_ERR_NOT_FOUND && strcmp(CMGetCharPtr(rc.msg), "gone") == 0);
    CMRelease(rc.msg);
    /* The status pointer may be null, and the macro then has to skip the write. The cast gives the
       null a type whose members the macro can name; getting past this line is the check. */
    CMSetStatusWithChars(&broker, (CMPIStatus *)NULL, CMPI_RC_ERR_FAILED, "nobody asked");

    /* A string made from NULL has to count as a null object, while a path with a class name must
       not. */
    arg = native_new_CMPIString(NULL, &rc);
    EXPECT(CMIsNullObject(arg) && !CMIsNullObject(op));
    CMRelease(arg);

    CMRelease(inst);
    CMRelease(op);
    return failures == 0 ? 0 : 1;
}
