// Fuzz target of the whole request path without providers: any bytes as a
// CIM-XML request to the dispatcher, over a repository with classes and MOF
// instances (so GetClass, enumerations, GetInstance, queries and conversions
// of paths, instances and parameters all run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "cimom/broker.h"
#include "cimom/context.h"
#include "cimom/dispatcher.h"
#include "cimom/operations.h"
#include "cimom/provider_manager.h"

namespace {

using namespace xcu::cimom;

const char *kMof = R"(
    [Abstract] class F_Base { [Key] string Name; };
    class F_Thing : F_Base { uint8 Small; sint64 Big; real32 R; boolean B; datetime D; char16 C; uint16 A[];
                             uint32 M([IN] uint16 P, [IN] F_Thing REF T, [IN] string S[]); };
    [Association] class F_Link { [Key] F_Thing REF L; [Key] F_Thing REF R; };
    instance of F_Thing { Name = "a"; Small = 1; Big = -2; R = 1.5; B = true; C = 'x'; A = {1, 2};
                          D = "20240102030405.000000+000"; };
    instance of F_Thing { Name = "b"; };
)";

struct Stack {
    Logger log;
    ClassRepository repo;
    ProviderRegistry registry;
    Broker broker{log};
    ProviderManager providers{broker.cmpi(), {}, log, make_init_context};
    Operations ops{repo, registry, providers, broker.cmpi()};
    Dispatcher dispatcher{repo, ops, log};

    Stack() {
        repo.add_mof("root/fuzz", kMof, "fuzz.mof");
        broker.connect(&ops, &repo);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Stack stack;
    RequestInfo info;
    info.principal = "fuzz";
    info.cim_operation = "MethodCall";
    HttpAnswer a =
        stack.dispatcher.handle(std::string_view(reinterpret_cast<const char *>(data), size), info);
    (void)a;
    return 0;
}
