// The constructor aliases of cmci.h and native.h work out as with sfcc's
// headers: newCMPIObjectPath reaches the exported constructor, while
// native_new_CMPIObjectPath, which sfcc does not export, names nothing.
#include <CimClientLib/cmci.h>
#include <CimClientLib/native.h>

#include <gtest/gtest.h>

namespace {

// A call found only at instantiation: false when no such function is declared.
template <class T>
concept calls_native_named_constructor = requires(T t) {
    native_new_CMPIObjectPath(t, t, nullptr);
};
template <class T>
concept calls_exported_constructor = requires(T t) {
    newCMPIObjectPath(t, t, nullptr);
};

static_assert(!calls_native_named_constructor<const char *>);
static_assert(calls_exported_constructor<const char *>);

TEST(CimClientAliases, TheExportedConstructorIsReachedThroughBothHeaders) {
    CMPIStatus rc{};
    CMPIObjectPath *op = newCMPIObjectPath("root/cimv2", "CIM_Foo", &rc);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    CMPIString *cls = op->ft->getClassName(op, nullptr);
    EXPECT_STREQ(static_cast<const char *>(cls->hdl), "CIM_Foo");
    cls->ft->release(cls);
    op->ft->release(op);
}

}  // namespace
