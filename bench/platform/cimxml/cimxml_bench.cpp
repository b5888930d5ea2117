// Throughput of the CIM-XML module on an EnumerateInstances answer of 10,000
// instances with 10 properties each: encoding (server side) and decoding
// (client side), in bytes of XML per second, each beside what bounds it in
// the same run: a copy of the answer's bytes for the encoder, pugixml's own
// parse of the same buffer with the decoder's options for the decoder.
#include "xcucimxml/cimxml.h"
#include "xcunative/objects.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

using namespace xcu::cimxml;

constexpr int kInstances = 10000;

// The input that the benchmarks share. items holds plain pointers to the instances that owned
// keeps alive, so the two must live and change together; xml is their encoding, made once.
struct Answer {
    std::vector<Owned<CMPIInstance>> owned;
    std::vector<CMPIData> items;
    std::string xml;

    Answer() {
        // A CIM datetime: 29 February 2024, 12:34:56.789012, at 60 minutes ahead of UTC. The one
        // object serves for every instance.
        Owned<CMPIDateTime> when(
            native_new_CMPIDateTime_fromChars("20240229123456.789012+060", nullptr));
        for (int i = 0; i < kInstances; ++i) {
            Owned<CMPIObjectPath> op(
                native_new_CMPIObjectPath("zav/xcu0/cimv2", "ZAV_SoftwareIdentity", nullptr));
            const std::string id = "ZAV:fw:" + std::to_string(i);
            // For CMPI_chars the text pointer itself is passed in place of a CMPIValue pointer,
            // unlike the numbers below, which pass the address of a filled value.
            op->ft->addKey(op.get(), "InstanceID", reinterpret_cast<const CMPIValue *>(id.c_str()),
                           CMPI_chars);
            Owned<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
            // Nine properties go through this helper, beside the key InstanceID. The ElementName
            // text contains <, > and &, so the encoding also has characters to escape in each
            // instance.
            auto set = [&](const char *name, const CMPIValue *v, CMPIType t) {
                inst->ft->setProperty(inst.get(), name, v, t);
            };
            set("ElementName",
                reinterpret_cast<const CMPIValue *>("XCU firmware <primary> & backup"), CMPI_chars);
            set("VersionString", reinterpret_cast<const CMPIValue *>("1.42.7"), CMPI_chars);
            // CMPIValue is a union, reused for the values below: each member has to be set
            // immediately before its own call, because the next assignment overwrites it.
            CMPIValue v{};
            v.uint16 = 1;
            set("MajorVersion", &v, CMPI_uint16);
            v.uint16 = 42;
            set("MinorVersion", &v, CMPI_uint16);
            v.uint32 = static_cast<CMPIUint32>(i);
            set("BuildNumber", &v, CMPI_uint32);
            v.boolean = i % 2;
            set("IsEntity", &v, CMPI_boolean);
            // The ULL factor keeps the product in 64 bits. From i = 4295 the value no longer fits
            // in 32 bits, and the last instance gets 9,999,000,000.
            v.uint64 = 1000000ULL * static_cast<CMPIUint64>(i);
            set("Size", &v, CMPI_uint64);
            v.dateTime = when.get();
            set("ReleaseDate", &v, CMPI_dateTime);
            set("Manufacturer", reinterpret_cast<const CMPIValue *>("Example Corp."), CMPI_chars);
            // Zeroing also sets the state to CMPI_goodValue, which is 0, so only the type and the
            // pointer are left to fill in.
            CMPIData d{};
            d.type = CMPI_instance;
            d.value.inst = inst.get();
            items.push_back(d);
            owned.push_back(std::move(inst));
        }
        encode_imethod_response(xml, "1", "EnumerateInstances", ReturnForm::NamedInstances, items,
                                {});
    }
};

// Built on the first call and then reused. Each benchmark calls it before its loop, so the
// construction is never in the measured time, whichever benchmark runs first.
const Answer &answer() {
    static const Answer a;
    return a;
}

void BM_EncodeEnumerateInstances(benchmark::State &state) {
    const Answer &a = answer();
    std::string out;
    for (auto _ : state) {
        const Status st = encode_imethod_response(out, "1", "EnumerateInstances",
                                                  ReturnForm::NamedInstances, a.items, {});
        if (!st.ok())
            state.SkipWithError(st.description.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes are counted by the size of the stored answer, as in the other three benchmarks, so
    // that the four throughput figures can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a.xml.size()));
    // kIsRate divides the total by the measured time: 50 iterations in 2 seconds are 500,000
    // instances, shown as 250,000 per second.
    state.counters["instances/s"] = benchmark::Counter(
        static_cast<double>(kInstances) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_DecodeEnumerateInstances(benchmark::State &state) {
    const Answer &a = answer();
    DecodeOptions opt;
    opt.default_namespace = "zav/xcu0/cimv2";
    for (auto _ : state) {
        // Made anew for each pass, so freeing the decoded instances is part of the measured time
        // too.
        Response rsp;
        const Status st = decode_response(a.xml, rsp, opt);
        // An OK status alone is not enough: an answer decoded to fewer or more than 10,000 items
        // is reported as an error as well.
        if (!st.ok() || rsp.items.size() != kInstances)
            state.SkipWithError(st.description.c_str());
        benchmark::DoNotOptimize(rsp.items.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a.xml.size()));
    state.counters["instances/s"] = benchmark::Counter(
        static_cast<double>(kInstances) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_CopyEnumerateInstances(benchmark::State &state) {
    const Answer &a = answer();
    // Kept across iterations: once the first assign has made room, later ones reuse the buffer,
    // and the figure is that of the copy rather than of an allocation.
    std::string out;
    for (auto _ : state) {
        out.assign(a.xml);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a.xml.size()));
}

// A fresh document each time, as the decoder makes one per answer.
void BM_PugixmlParseEnumerateInstances(benchmark::State &state) {
    const Answer &a = answer();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a private copy and leaves the shared xml unchanged for the next pass;
        // that copy is within the measured time. parse_ws_pcdata also keeps text nodes that are
        // only white space.
        const pugi::xml_parse_result r =
            doc.load_buffer(a.xml.data(), a.xml.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                            pugi::encoding_utf8);
        if (!r)
            state.SkipWithError(r.description());
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a.xml.size()));
}

// Each benchmark is registered directly before its reference, so the pairs stand together in the
// report.
BENCHMARK(BM_EncodeEnumerateInstances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyEnumerateInstances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEnumerateInstances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseEnumerateInstances)->Unit(benchmark::kMillisecond);

}  // namespace
