/*
 * Builds the contexts passed along with provider calls, for requests and for initialisation; the
 * caller owns the result, which is null if none could be made.
 */
#include "cimom/context.h"

#include "xcunative/objects.h"

namespace xcu::cimom {

native::Owned<CMPIContext> make_request_context(const std::string &principal, CMPIFlags flags) {
    native::Owned<CMPIContext> ctx(native_new_CMPIContext(nullptr));
    if (!ctx)
        return ctx;
    // With no principal the entry is left out, not stored as empty text.
    if (!principal.empty()) {
        // For CMPI_chars the value argument is the text pointer itself, hence the cast.
        ctx->ft->addEntry(ctx.get(), CMPIPrincipal,
                          reinterpret_cast<const CMPIValue *>(principal.c_str()), CMPI_chars);
    }
    CMPIValue v{};
    v.uint32 = flags;
    ctx->ft->addEntry(ctx.get(), CMPIInvocationFlags, &v, CMPI_uint32);
    return ctx;
}

native::Owned<CMPIContext> make_init_context(const std::string &ns) {
    native::Owned<CMPIContext> ctx(native_new_CMPIContext(nullptr));
    if (!ctx)
        return ctx;
    ctx->ft->addEntry(ctx.get(), CMPIInitNameSpace, reinterpret_cast<const CMPIValue *>(ns.c_str()),
                      CMPI_chars);
    // Zeroed, so the flags entry exists with no flag set.
    CMPIValue v{};
    ctx->ft->addEntry(ctx.get(), CMPIInvocationFlags, &v, CMPI_uint32);
    return ctx;
}

}  // namespace xcu::cimom
