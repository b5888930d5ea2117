/*
 * The public headers are plain C: this file includes all of them, takes the
 * address of every exported function, checks the layouts that callers rely
 * on, and uses the libraries as sfcc's callers do (constructors before any
 * connection, objects after the last client is gone).
 */
#include <CimClientLib/cmci.h>
#include <CimClientLib/native.h>
#include <cimc/cimc.h>
#include <cmci.h> /* the style of sfcc's own tests */

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Pins the size and field offsets of the public structs at compile time, then runs the C interface
   in one pass through main. Objects are made first, two clients and an environment come and go,
   and the objects are released last. Failed checks are counted in failures, which decides the exit
   status. The sizes hold for 8-byte pointers. */
_Static_assert(sizeof(CMCIClient) == 16, "CMCIClient is { hdl, ft }");
_Static_assert(sizeof(CMCIClientData) == 48, "CMCIClientData layout");
_Static_assert(sizeof(CMCICredentialData) == 32, "CMCICredentialData layout");
/* ftVersion takes 8 bytes with its padding, then 19 pointers of 8 bytes: 8 + 152 = 160. */
_Static_assert(sizeof(CMCIClientFT) == 160, "ftVersion and 19 functions");
/* Offset 24 is 8 + 2 * 8, the third function slot. Callers compiled against these headers call
   through fixed offsets, so reordering the table would send them to the wrong function. */
_Static_assert(offsetof(CMCIClientFT, getClass) == 24, "getClass precedes enumClassNames");
_Static_assert(offsetof(CMCIClientFT, enumInstanceNames) == 88,
               "enumInstanceNames follows execQuery");
_Static_assert(offsetof(CMCIClientFT, getProperty) == 152, "getProperty is last");
_Static_assert(sizeof(CMPIConstClassFT) == 8 + 21 * 8, "ftVersion and 21 functions");
_Static_assert(sizeof(CIMCEnv) == 24, "CIMCEnv layout");
_Static_assert(sizeof(CIMCEnvFT) == 15 * 8, "CIMCEnvFT layout");
_Static_assert(CMCI_VERIFY_NONE == 0 && CMCI_VERIFY_PEER == 1, "verify modes");

static int failures;
/* A failed condition is printed and counted but does not stop the run; the do-while form makes the
   macro a single statement, usable after an if or for. */
#define CHECK(c)                                                                  \
    do {                                                                          \
        if (!(c)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #c); \
            ++failures;                                                           \
        }                                                                         \
    } while (0)

int main(void) {
    /* Taking the addresses makes the linker resolve each name, so a missing export already shows
       when the program is linked or loaded. */
    void *exported[] = {(void *)cmciConnect,
                        (void *)cmciConnect2,
                        (void *)newCMPIObjectPath,
                        (void *)native_new_CMPIInstance,
                        (void *)native_new_CMPIArgs,
                        (void *)native_new_CMPIArray,
                        (void *)native_new_CMPIString,
                        (void *)native_new_CMPIDateTime,
                        (void *)native_new_CMPIDateTime_fromBinary,
                        (void *)native_new_CMPIDateTime_fromChars,
                        (void *)value2Chars,
                        (void *)NewCIMCEnv,
                        (void *)ReleaseCIMCEnv};
    for (size_t i = 0; i < sizeof exported / sizeof exported[0]; ++i) CHECK(exported[i] != NULL);

    /* Constructors before any connection. */
    CMPIStatus rc = {CMPI_RC_ERR_FAILED, NULL};
    /* rc starts as a failure, so CMPI_RC_OK afterwards proves that the constructor set it. */
    CMPIObjectPath *op = newCMPIObjectPath("root/cimv2", "CIM_Foo", &rc);
    CHECK(op != NULL && rc.rc == CMPI_RC_OK);
    CMAddKey(op, "Name", "x", CMPI_chars);
    CMPIInstance *inst = newCMPIInstance(op, &rc);
    /* The single property comes from the Name key added to the path just before. */
    CHECK(inst != NULL && CMGetPropertyCount(inst, NULL) == 1);
    CMPIString *s = newCMPIString("text", NULL);
    CHECK(strcmp(CMGetCharPtr(s), "text") == 0);
    CMPIArray *ar = newCMPIArray(2, CMPI_uint8, NULL);
    CMPIArgs *args = newCMPIArgs(NULL);
    CMPIDateTime *dt = native_new_CMPIDateTime_fromBinary(1000000, 1, NULL);
    CMPIDateTime *bad = native_new_CMPIDateTime_fromChars("nonsense", &rc);
    CHECK(bad == NULL && rc.rc == CMPI_RC_ERR_INVALID_PARAMETER);
    CMPIValue v;
    memset(&v, 0, sizeof v);
    v.uint32 = 42;
    char *t = value2Chars(CMPI_uint32, &v);
    CHECK(t != NULL && strcmp(t, "42") == 0);
    /* The text is a plain heap string, released with free() and not with CMRelease. */
    free(t);

    /* Two clients; the objects outlive both. */
    CMCIClient *a = cmciConnect("localhost", NULL, NULL, "user", "pwd", &rc);
    CHECK(a != NULL && rc.rc == CMPI_RC_OK && rc.msg == NULL);
    /* The client must be created even though the trust store path names no real file. */
    CMCIClient *b = cmciConnect2("127.0.0.1", "https", NULL, NULL, NULL, CMCI_VERIFY_PEER,
                                 "/nonexistent.pem", NULL, NULL, &rc);
    CHECK(b != NULL);
    CHECK(strcmp(((CMCIClientData *)a->hdl)->port, "5988") == 0);
    CHECK(strcmp(((CMCIClientData *)b->hdl)->port, "5989") == 0);
    CHECK(cmciConnect("h", "SfcbLocal", NULL, NULL, NULL, &rc) == NULL &&
          rc.rc == CMPI_RC_ERR_FAILED);
    /* CMRelease calls through the object's function table, so a null message has to be skipped. */
    if (rc.msg)
        CMRelease(rc.msg);
    CMRelease(a);
    CMRelease(b);
    /* Both clients are gone by now, yet the path still answers with its one key. */
    CHECK(CMGetKeyCount(op, NULL) == 1);

    int code = -1;
    char *msg = NULL;
    CIMCEnv *env = NewCIMCEnv("XML", 0, &code, &msg);
    CHECK(env != NULL && code == 0 && msg == NULL && strcmp(env->ft->env, "CIMXML") == 0);
    CIMCObjectPath *p2 = env->ft->newObjectPath(env, "root", "X", NULL);
    ReleaseCIMCEnv(env);
    /* Reads p2 after its environment was released: the object must not depend on it. */
    CHECK(strcmp(CMGetCharPtr(CMGetClassName(p2, NULL)), "X") == 0);
    CMRelease(p2);
    CHECK(NewCIMCEnv("SfcbLocal", 0, &code, &msg) == NULL && code == 3 && msg != NULL);
    free(msg);

    CMRelease(dt);
    CMRelease(args);
    CMRelease(ar);
    CMRelease(s);
    CMRelease(inst);
    CMRelease(op);
    /* The count itself is not returned, since an exit status keeps only 8 bits and 256 failures
       would look like success. */
    return failures ? 1 : 0;
}
