// The line calls.log records for a call: fields, argument order, values.
#include <gtest/gtest.h>

#include <string>

#include "call_text.h"
#include "xcunative/objects.h"
#include "xcunative/support.h"

namespace {

using namespace xcu::testbed::vendorcim;
using xcu::native::Owned;

// Checks the single text line that records a CIM method call. Its fields are separated by tabs:
// namespace, object path with keys, method name, then one field per argument. Quoting escapes
// tabs, newlines, quotes and control characters, so values cannot split a field or a line. The
// second test builds native CMPI objects and compares whole lines.
TEST(VendorCallText, QuotedTextNeverBreaksItsLineOrField) {
    EXPECT_EQ(quoted("plain"), "\"plain\"");
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quoted("l1\nl2\tx\r\x01\x7f"), "\"l1\\nl2\\tx\\r\\x01\\x7f\"");
}

TEST(VendorCallText, ArgumentsAndKeysComeInNameOrder) {
    Owned<CMPIObjectPath> service(native_new_CMPIObjectPath(
        "root/brocade", "BROCADE_HBASoftwareInstallationService", nullptr));
    CMAddKey(service.get(), "SystemName", "h", CMPI_chars);
    CMAddKey(service.get(), "CreationClassName", "C", CMPI_chars);
    Owned<CMPIObjectPath> target(
        native_new_CMPIObjectPath("root/brocade", "BROCADE_PortController", nullptr));
    CMAddKey(target.get(), "DeviceID", "p\"0", CMPI_chars);
    Owned<CMPIArray> options(native_new_CMPIArray(1, CMPI_uint16, nullptr));
    CMPIValue v{};
    v.uint16 = 4;
    CMSetArrayElementAt(options.get(), 0, &v, CMPI_uint16);

    // Arguments are added as URI, InstallOptions, Target, Count but expected as Count,
    // InstallOptions, Target, URI, so insertion order must not show.
    Owned<CMPIArgs> in(native_new_CMPIArgs(nullptr));
    CMAddArg(in.get(), "URI", "file:///x", CMPI_chars);
    // Clears the union before another member is set, so no bytes of the previous value remain.
    v = CMPIValue{};
    v.array = options.get();
    CMAddArg(in.get(), "InstallOptions", &v, CMPI_uint16A);
    v = CMPIValue{};
    v.ref = target.get();
    CMAddArg(in.get(), "Target", &v, CMPI_ref);
    v = CMPIValue{};
    v.uint32 = 7;
    CMAddArg(in.get(), "Count", &v, CMPI_uint32);

    EXPECT_EQ(call_line(service.get(), "InstallFromURI", in.get()),
              "root/brocade\tBROCADE_HBASoftwareInstallationService.CreationClassName=\"C\","
              "SystemName=\"h\"\tInstallFromURI\tCount=7\tInstallOptions={4}\t"
              "Target=root/brocade:BROCADE_PortController.DeviceID=\"p\\\"0\"\tURI=\"file:///x\"");
    // Without arguments the line ends at the method name, with no trailing tab.
    EXPECT_EQ(call_line(service.get(), "CheckStatus", nullptr),
              "root/brocade\tBROCADE_HBASoftwareInstallationService.CreationClassName=\"C\","
              "SystemName=\"h\"\tCheckStatus");
}

}  // namespace
