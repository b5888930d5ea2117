// The class scanner and MOF writer alone on a large class XML in memory,
// against a plain copy of the same bytes: both in MB/s, in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "class_parse/mof_scan.h"

namespace {

// A class of many members, each with qualifiers whose string values carry
// entity references, as a standard schema's classes do.
std::string large_class() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
        "<MESSAGE ID=\"87872\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
        "NAME=\"GetClass\"><IRETURNVALUE><CLASS NAME=\"ZAV_Big\" SUPERCLASS=\"CIM_LogicalElement\">"
        "<QUALIFIER NAME=\"Description\" TYPE=\"string\" TRANSLATABLE=\"true\"><VALUE>A large "
        "class.</VALUE></QUALIFIER>\n";
    // Filler without markup or entities, 400 characters in each property's description, so long
    // plain runs make up much of the input.
    const std::string text(400, 'd');
    for (int i = 0; i < 4000; ++i) {
        const std::string n = std::to_string(i);
        // The index keeps the 4000 names distinct, Prop0 to Prop3999. For i = 7 the description
        // ends in text that stands for <see> "Prop7" & more once its entity references are
        // resolved.
        xml += "<PROPERTY NAME=\"Prop" + n +
               "\" TYPE=\"string\"><QUALIFIER NAME=\"Description\" TYPE=\"string\" "
               "TRANSLATABLE=\"true\"><VALUE>" +
               text + " &lt;see&gt; &quot;Prop" + n +
               "&quot; &amp; more</VALUE></QUALIFIER><QUALIFIER NAME=\"ValueMap\" TYPE=\"string\">"
               "<VALUE.ARRAY><VALUE>0</VALUE><VALUE>1</VALUE><VALUE>..</VALUE></VALUE.ARRAY>"
               "</QUALIFIER><VALUE>default</VALUE></PROPERTY>\n";
        // Holds for 0, 8, ... 3992, which gives 500 methods among the 4000 properties.
        if (i % 8 == 0) {
            xml += "<METHOD NAME=\"Run" + n +
                   "\" TYPE=\"uint32\"><PARAMETER NAME=\"Mode\" TYPE=\"uint16\"><QUALIFIER "
                   "NAME=\"IN\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></QUALIFIER></PARAMETER>"
                   "<PARAMETER.REFERENCE NAME=\"Job\" REFERENCECLASS=\"CIM_ConcreteJob\">"
                   "</PARAMETER.REFERENCE></METHOD>\n";
        }
    }
    return xml + "</CLASS></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

const std::string &input() {
    // Built once, on the first call, and then shared, so both benchmarks work on the same bytes.
    // Both call this before their timed loop, which keeps the building out of the measurements.
    static const std::string xml = large_class();
    return xml;
}

void BM_ScannerAndMofWriter(benchmark::State &state) {
    const std::string &xml = input();
    std::string out;
    out.reserve(xml.size());
    for (auto _ : state) {
        // The converter appends, so without this the MOF would pile up from pass to pass. Clearing
        // keeps the reserved capacity.
        out.clear();
        int association = 0;
        if (!xcu::schema::append_class_mof(out, "ZAV_Big", xml.c_str(), association)) {
            state.SkipWithError("the class did not convert");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the XML read, not the MOF written, so that the rate compares directly with the plain
    // copy's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.counters["mof_bytes"] = static_cast<double>(out.size());
}

void BM_PlainCopy(benchmark::State &state) {
    const std::string &xml = input();
    std::vector<char> out(xml.size());
    for (auto _ : state) {
        std::memcpy(out.data(), xml.data(), xml.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed; otherwise it could drop the copy,
        // whose result is not read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

}  // namespace

BENCHMARK(BM_ScannerAndMofWriter);
BENCHMARK(BM_PlainCopy);
