// The native objects' share of a large answer, per 10,000 instances of 10
// properties (a key, five strings, four numbers), as a provider of the CIM
// server and the CIM-XML decoder make them: building and releasing them,
// cloning each as returnInstance does, and reading each clone's properties by
// index as the encoder does. The reference in the same run is a plain C++
// list of the same names and texts, built and dropped. Building and cloning
// also count what each instance costs the heap: its allocations and the
// bytes it holds while it lives (malloc's own overhead included), as these
// decide how much fresh memory a large answer touches.
#include "xcunative/objects.h"
#include "xcunative/support.h"
#include "xcutestbulk/bulk_properties.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Every malloc of the program is counted on its way to glibc's. Under
// AddressSanitizer malloc is the sanitizer's, and glibc's blocks would reach
// its free: the heap is counted only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapCounted = false;
std::size_t allocated() noexcept { return 0; }
#else
constexpr bool kHeapCounted = true;
std::atomic<std::size_t> allocations{0};

extern "C" void *__libc_malloc(std::size_t bytes);
extern "C" void *malloc(std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(bytes);
}
std::size_t allocated() noexcept { return allocations.load(); }
#endif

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
    xcu::testbed::providers::set_bulk_properties(inst, i);
    return inst;
}

void count(benchmark::State &state) {
    state.counters["instances/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInstances, benchmark::Counter::kIsRate);
}

// Allocations and heap bytes in use from start to stop, per instance.
class HeapCount {
   public:
    void start() {
        allocations_ = allocated();
        bytes_ = mallinfo2().uordblks;
    }
    void stop() {
        allocs_ += allocated() - allocations_;
        held_ += static_cast<double>(mallinfo2().uordblks) - static_cast<double>(bytes_);
        ++runs_;
    }
    void report(benchmark::State &state) const {
        if (!kHeapCounted)
            return;
        const double per = runs_ != 0 ? 1.0 / (static_cast<double>(runs_) * kInstances) : 0;
        state.counters["allocs/inst"] = static_cast<double>(allocs_) * per;
        state.counters["heapB/inst"] = held_ * per;
    }

   private:
    std::size_t allocations_ = 0;
    std::size_t bytes_ = 0;
    std::size_t allocs_ = 0;
    double held_ = 0;
    std::size_t runs_ = 0;
};

void BM_BuildAndRelease(benchmark::State &state) {
    std::vector<CMPIInstance *> made(kInstances);
    HeapCount heap;
    for (auto _ : state) {
        heap.start();
        for (int i = 0; i < kInstances; ++i) made[i] = make_instance(static_cast<CMPIUint32>(i));
        heap.stop();
        for (CMPIInstance *inst : made) inst->ft->release(inst);
    }
    count(state);
    heap.report(state);
}
BENCHMARK(BM_BuildAndRelease)->Unit(benchmark::kMillisecond);

void BM_CloneAndRelease(benchmark::State &state) {
    std::vector<Owned<CMPIInstance>> made;
    for (int i = 0; i < kInstances; ++i)
        made.emplace_back(make_instance(static_cast<CMPIUint32>(i)));
    std::vector<CMPIInstance *> clones(kInstances);
    HeapCount heap;
    for (auto _ : state) {
        heap.start();
        for (int i = 0; i < kInstances; ++i) clones[i] = made[i]->ft->clone(made[i].get(), nullptr);
        heap.stop();
        for (CMPIInstance *c : clones) c->ft->release(c);
    }
    count(state);
    heap.report(state);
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
