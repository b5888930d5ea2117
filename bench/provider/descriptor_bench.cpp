// Descriptors read per second by the descriptor reader, for a typical
// firmware descriptor and one with many unknown properties around the known.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "descriptor_reader.h"

namespace {

// Name and value are inserted as they are, without escaping, so callers must pass text that is
// valid inside XML.
std::string property(const std::string &name, const std::string &value) {
    return "  <PROPERTY NAME=\"" + name + "\" TYPE=\"string\">\n    <VALUE>" + value +
           "</VALUE>\n  </PROPERTY>\n";
}

// The unknown properties all come before Name, so the reader has to get past every one of them to
// reach the first of the seven known. With 0 only those seven remain.
std::string descriptor(int unknown) {
    std::string text = "<?xml version=\"1.0\"?>\n<INSTANCE CLASSNAME=\"Package\">\n";
    for (int i = 0; i < unknown; ++i) {
        text += property("extra" + std::to_string(i), "some value of the property");
    }
    text += property("Name", "XCU firmware") +
            "  <PROPERTY NAME=\"type\" TYPE=\"uint16\">\n    <VALUE>1</VALUE>\n  </PROPERTY>\n" +
            property("category", "XCU") +
            "  <PROPERTY.ARRAY NAME=\"preReq\" TYPE=\"string\">\n    <VALUE.ARRAY>\n"
            "      <VALUE>abc_uefi_1</VALUE>\n    </VALUE.ARRAY>\n  </PROPERTY.ARRAY>\n" +
            property("payload", "xcu_fw.bin") + property("identificationCode", "abc_xcu_2") +
            property("supersedes", "abc_xcu_1");
    return text + "</INSTANCE>\n";
}

void BM_ReadDescriptor(benchmark::State &state) {
    std::string text = descriptor(static_cast<int>(state.range(0)));
    static PkgRecord record;
    for (auto _ : state) {
        // The stream reads directly from text, and each pass opens a new one to start at the
        // beginning. Opening, clearing the record and closing are all in the measured time.
        std::FILE *in = fmemopen(text.data(), text.size(), "r");
        // Clears what the previous pass stored, so each read starts from the same empty record.
        std::memset(&record, 0, sizeof record);
        xcu::provider::read_descriptor(in, record);
        std::fclose(in);
        benchmark::DoNotOptimize(record.orderFlag);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDescriptor)->Arg(0)->Arg(100);

}  // namespace
