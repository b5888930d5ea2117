// The properties of a Test_Bulk instance beside its key Id: five strings and
// four numbers, set as the TestBulk provider sets them. The tests and
// benchmarks that stand for its answers make their instances with this too,
// so that theirs are the provider's.
#ifndef XCUTESTBULK_BULK_PROPERTIES_H
#define XCUTESTBULK_BULK_PROPERTIES_H

#include <cmpift.h>

#include <string>

namespace xcu::testbed::providers {

inline void set_bulk_properties(CMPIInstance *inst, CMPIUint32 i) {
    const std::string text = "value-" + std::to_string(i);
    for (const char *name : {"P1", "P2", "P3", "P4", "P5"})
        inst->ft->setProperty(inst, name, reinterpret_cast<const CMPIValue *>(text.c_str()),
                              CMPI_chars);
    const auto set = [inst](const char *name, CMPIType type, CMPIValue value) {
        inst->ft->setProperty(inst, name, &value, type);
    };
    set("P6", CMPI_uint32, {.uint32 = i * 3});
    set("P7", CMPI_uint64, {.uint64 = 1000000000000ULL + i});
    set("P8", CMPI_boolean, {.boolean = static_cast<CMPIBoolean>(i % 2)});
    set("P9", CMPI_real64, {.real64 = i / 4.0});
}

}  // namespace xcu::testbed::providers

#endif
