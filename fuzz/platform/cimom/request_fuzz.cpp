// Fuzz target of the request path's parsers: any bytes as a CIM-XML request
// body, decoded by the shared module and re-typed against a repository as
// the server does, and as an ExecQuery query text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cimom/class_repository.h"
#include "cimom/operations.h"
#include "cimom/retype.h"
#include "cimom/wql.h"
#include "xcucimxml/cimxml.h"

namespace {

using namespace xcu::cimom;

// F_Thing refers to itself through Peer and through parameter T, so this one class gives
// references, arrays and method arguments something to be re-typed against.
const char *kMof = R"(
    class F_Thing { [Key] string Name; [Key] uint8 Id; sint64 Big; real32 R; boolean B; datetime D; char16 C;
                    uint16 A[]; F_Thing REF Peer;
                    uint32 M([IN] uint16 P, [IN] F_Thing REF T, [IN] string S[]); };
)";

// The repository is built on the first call and then shared by every later input; it is const, so
// no input can change what the next one is checked against.
const ClassRepository &repository() {
    static const ClassRepository repo = [] {
        ClassRepository r;
        r.add_mof("root/fuzz", kMof, "fuzz.mof");
        return r;
    }();
    return repo;
}

// With a target, the path is re-typed first, then its class name and the method select the
// declaration for the arguments. Without one, the parameters are walked one by one. Results and
// error texts are dropped, since a refusal is a normal outcome here.
void retype_all(const xcu::cimxml::Request &req) {
    const ClassRepository &repo = repository();
    std::string error;
    if (req.target) {
        (void)retype_path(req.target.get(), req.name_space, repo, error);
        std::string cls = path_class(req.target.get());
        (void)retype_args(req.params.get(), req.name_space, cls, req.method, repo, error);
        return;
    }
    CMPICount n = req.params ? req.params->ft->getArgCount(req.params.get(), nullptr) : 0;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData d = req.params->ft->getArgAt(req.params.get(), i, nullptr, nullptr);
        // The null flag is tested before the value union is read; the type then tells which member
        // of it may be used.
        if (d.state & CMPI_nullValue)
            continue;
        if (d.type == CMPI_ref && d.value.ref)
            (void)retype_path(d.value.ref, req.name_space, repo, error);
        if (d.type == CMPI_instance && d.value.inst)
            (void)retype_instance(d.value.inst, req.name_space, repo, error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    xcu::cimxml::RequestOptions options;
    options.untyped = xcu::cimxml::Untyped::Text;
    xcu::cimxml::Request req;
    if (xcu::cimxml::decode_request(text, req, options).ok())
        retype_all(req);
    std::string error;
    // The same bytes are tried as a query even when they did not decode as a request, so one
    // corpus serves both parsers.
    if (auto q = parse_wql(text, error)) {
        for (const auto &c : q->where) wql_matches(c, std::string("42"));
    }
    return 0;
}
