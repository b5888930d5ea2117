// The native objects' share of a large answer, per 10,000 instances of 10
// properties (a key, five strings, four numbers), as a provider of the CIM
// server and the CIM-XML decoder make them: building and releasing them,
// cloning each as returnInstance does, and reading each clone's properties by
// index as the encoder does. The reference in the same run is a plain C++
// list of the same names and texts, built and dropped.
#include "xcunative/objects.h"
#include "xcunative/support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using xcu::native::Owned;

constexpr int kInstances = 10000;
constexpr const char *kStrings[] = {"P1", "P2", "P3", "P4", "P5"};

// One instance as the Test_Bulk provider makes it.
CMPIInstance *make_instance(CMPIUint32 i) {
    Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("root/test", "Test_Bulk", nullptr));
    CMPIValue v{};
    v.uint32 = i;
    op->ft->addKey(op.get(), "Id", &v, CMPI_uint32);
    CMPIInstance *inst = native_new_CMPIInstance(op.get(), nullptr);
    const std::string text = "value-" + std::to_string(i);
    for (const char *name : kStrings)
        inst->ft->setProperty(inst, name, reinterpret_cast<const CMPIValue *>(text.c_str()),
                              CMPI_chars);
    const auto set = [inst](const char *name, CMPIType type, CMPIValue value) {
        inst->ft->setProperty(inst, name, &value, type);
    };
    set("P6", CMPI_uint32, {.uint32 = i * 3});
    set("P7", CMPI_uint64, {.uint64 = 1000000000000ULL + i});
    set("P8", CMPI_boolean, {.boolean = static_cast<CMPIBoolean>(i % 2)});
    set("P9", CMPI_real64, {.real64 = i / 4.0});
    return inst;
}

void count(benchmark::State &state) {
    state.counters["instances/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInstances, benchmark::Counter::kIsRate);
}

void BM_BuildAndRelease(benchmark::State &state) {
    std::vector<CMPIInstance *> made(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) made[i] = make_instance(static_cast<CMPIUint32>(i));
        for (CMPIInstance *inst : made) inst->ft->release(inst);
    }
    count(state);
}
BENCHMARK(BM_BuildAndRelease)->Unit(benchmark::kMillisecond);

void BM_CloneAndRelease(benchmark::State &state) {
    std::vector<Owned<CMPIInstance>> made;
    for (int i = 0; i < kInstances; ++i)
        made.emplace_back(make_instance(static_cast<CMPIUint32>(i)));
    std::vector<CMPIInstance *> clones(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) clones[i] = made[i]->ft->clone(made[i].get(), nullptr);
        for (CMPIInstance *c : clones) c->ft->release(c);
    }
    count(state);
}
BENCHMARK(BM_CloneAndRelease)->Unit(benchmark::kMillisecond);

void BM_ReadClonesByIndex(benchmark::State &state) {
    std::vector<Owned<CMPIInstance>> clones;
    for (int i = 0; i < kInstances; ++i) {
        Owned<CMPIInstance> inst(make_instance(static_cast<CMPIUint32>(i)));
        clones.emplace_back(inst->ft->clone(inst.get(), nullptr));
    }
    for (auto _ : state) {
        for (const Owned<CMPIInstance> &c : clones) {
            const CMPICount n = c->ft->getPropertyCount(c.get(), nullptr);
            for (CMPICount k = 0; k < n; ++k) {
                CMPIString *name = nullptr;
                benchmark::DoNotOptimize(c->ft->getPropertyAt(c.get(), k, &name, nullptr));
                benchmark::DoNotOptimize(name);
            }
        }
    }
    count(state);
}
BENCHMARK(BM_ReadClonesByIndex)->Unit(benchmark::kMillisecond);

void BM_PlainListReference(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<std::vector<std::pair<std::string, std::string>>> all(kInstances);
        for (int i = 0; i < kInstances; ++i) {
            const std::string text = "value-" + std::to_string(i);
            auto &list = all[static_cast<std::size_t>(i)];
            list.reserve(10);
            list.emplace_back("Id", std::to_string(i));
            for (const char *name : kStrings) list.emplace_back(name, text);
            for (const char *name : {"P6", "P7", "P8", "P9"}) list.emplace_back(name, "0");
        }
        benchmark::DoNotOptimize(all.data());
    }
    count(state);
}
BENCHMARK(BM_PlainListReference)->Unit(benchmark::kMillisecond);

}  // namespace
