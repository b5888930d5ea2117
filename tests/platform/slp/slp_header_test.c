/*
 * <slp.h> is plain C: compiled by the C compiler, with the values and
 * signatures that programs written for OpenSLP rely on.
 */
#include <slp.h>
#include <stddef.h>

/* Checked while compiling, so a changed value stops the build; programs already compiled carry
   these numbers inside them. */
_Static_assert(SLP_LAST_CALL == 1 && SLP_OK == 0, "result codes");
/* Each value is the negated SLPv2 wire error, so wire code 2 becomes -2 and the numbering follows
   the protocol, not a plain sequence. */
_Static_assert(SLP_LANGUAGE_NOT_SUPPORTED == -1 && SLP_PARSE_ERROR == -2 &&
                   SLP_INVALID_REGISTRATION == -3 && SLP_SCOPE_NOT_SUPPORTED == -4 &&
                   SLP_AUTHENTICATION_ABSENT == -6 && SLP_AUTHENTICATION_FAILED == -7 &&
                   SLP_INVALID_UPDATE == -13 && SLP_REFRESH_REJECTED == -15,
               "errors that mirror wire codes");
/* These run without a gap from -17 to -26, below the negated wire codes above. */
_Static_assert(SLP_NOT_IMPLEMENTED == -17 && SLP_BUFFER_OVERFLOW == -18 &&
                   SLP_NETWORK_TIMED_OUT == -19 && SLP_NETWORK_INIT_FAILED == -20 &&
                   SLP_MEMORY_ALLOC_FAILED == -21 && SLP_PARAMETER_BAD == -22 &&
                   SLP_NETWORK_ERROR == -23 && SLP_INTERNAL_SYSTEM_ERROR == -24 &&
                   SLP_HANDLE_IN_USE == -25 && SLP_TYPE_ERROR == -26,
               "library errors");
_Static_assert(SLP_FALSE == 0 && SLP_TRUE == 1, "SLPBoolean");
/* Seconds: 10800 is three hours, and 65535 is the most the callback's 16-bit unsigned short
   lifetime can hold. */
_Static_assert(SLP_LIFETIME_DEFAULT == 10800 && SLP_LIFETIME_MAXIMUM == 65535, "lifetimes");
/* Only the first offset is fixed; the others are compared by order, because pointer size and
   padding differ between platforms. */
_Static_assert(offsetof(SLPSrvURL, s_pcSrvType) == 0 &&
                   offsetof(SLPSrvURL, s_pcHost) < offsetof(SLPSrvURL, s_iPort) &&
                   offsetof(SLPSrvURL, s_iPort) < offsetof(SLPSrvURL, s_pcNetFamily) &&
                   offsetof(SLPSrvURL, s_pcNetFamily) < offsetof(SLPSrvURL, s_pcSrvPart),
               "SLPSrvURL members in their order");

/* Never called: only its address is taken below, so its signature is what matters. */
static SLPBoolean url_cb(SLPHandle h, const char *url, unsigned short lifetime, SLPError err,
                         void *cookie) {
    (void)h, (void)url, (void)lifetime, (void)err, (void)cookie;
    return SLP_TRUE;
}

static SLPBoolean attr_cb(SLPHandle h, const char *attrs, SLPError err, void *cookie) {
    (void)h, (void)attrs, (void)err, (void)cookie;
    return SLP_TRUE;
}

/* Every exported function, taken with the exact type a caller uses. */
int slp_header_functions_present(void) {
    /* No cast here, so a differing prototype draws a compiler diagnostic, and using the address
       makes the linker find the symbol. */
    SLPError (*open_fn)(const char *, SLPBoolean, SLPHandle *) = SLPOpen;
    void (*close_fn)(SLPHandle) = SLPClose;
    SLPError (*assoc_fn)(SLPHandle, const char *) = SLPAssociateIFList;
    SLPError (*srvs_fn)(SLPHandle, const char *, const char *, const char *, SLPSrvURLCallback *,
                        void *) = SLPFindSrvs;
    SLPError (*attrs_fn)(SLPHandle, const char *, const char *, const char *, SLPAttrCallback *,
                         void *) = SLPFindAttrs;
    /* SLPSrvURLCallback names a function type, not a pointer, hence the asterisk. */
    SLPSrvURLCallback *u = url_cb;
    SLPAttrCallback *a = attr_cb;
    /* && yields exactly 1 when all seven pointers are set, the value the caller compares with. */
    return open_fn != 0 && close_fn != 0 && assoc_fn != 0 && srvs_fn != 0 && attrs_fn != 0 &&
           u != 0 && a != 0;
}
