/*
 * cimclient_enumerate <host> <port> <user> <password> <namespace> <class>:
 * enumerates the instances of a class through the CIM client's public API
 * and prints every property as name=value, one instance per line, as a
 * product program would. Exit status 0 on success, 1 on a failure.
 */
#include <CimClientLib/cmci.h>
#include <CimClientLib/native.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: cimclient_enumerate host port user password namespace class\n");
        return 1;
    }
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMCIClient *cl = cmciConnect(argv[1], "http", argv[2], argv[3], argv[4], &rc);
    if (cl == NULL)
        return 1;
    CMPIObjectPath *op = newCMPIObjectPath(argv[5], argv[6], NULL);
    CMPIEnumeration *en = cl->ft->enumInstances(cl, op, 0, NULL, &rc);
    if (en == NULL) {
        fprintf(stderr, "enumInstances: %d %s\n", rc.rc, rc.msg ? CMGetCharPtr(rc.msg) : "");
        if (rc.msg)
            CMRelease(rc.msg);
        CMRelease(op);
        CMRelease(cl);
        return 1;
    }
    while (CMHasNext(en, NULL)) {
        CMPIInstance *inst = CMGetNext(en, NULL).value.inst;
        CMPICount n = CMGetPropertyCount(inst, NULL);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = NULL;
            CMPIData d = CMGetPropertyAt(inst, i, &name, NULL);
            char *text = (d.state & CMPI_nullValue) ? NULL
                         : d.type == CMPI_string    ? NULL
                                                    : value2Chars(d.type, &d.value);
            printf("%s%s=%s", i ? "," : "", CMGetCharPtr(name),
                   d.type == CMPI_string && !(d.state & CMPI_nullValue)
                       ? CMGetCharPtr(d.value.string)
                       : (text ? text : "NULL"));
            free(text);
        }
        putchar('\n');
    }
    CMRelease(en);
    CMRelease(op);
    CMRelease(cl);
    return 0;
}
