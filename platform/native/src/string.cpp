// CMPIString: the text lives at hdl, as CMGetCharPtr expects.
#include "native_internal.h"

#include <cstring>

namespace xcu::native {

namespace {

// A borrowed string belongs to someone else, such as a BorrowedText, so releasing it does nothing
// and still answers OK.
CMPIStatus release(CMPIString *s) {
    if (s == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    StringObj *obj = reinterpret_cast<StringObj *>(s);
    if (!obj->borrowed)
        destroy_string(obj);
    return status(CMPI_RC_OK);
}

CMPIString *clone(const CMPIString *s, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        if (s == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        const StringObj *obj = reinterpret_cast<const StringObj *>(s);
        // A null string clones to a null string, not to an empty one. The clone is owned even if
        // the source is borrowed.
        if (s->hdl == nullptr)
            return as_cmpi(make_string(nullptr, 0, false));
        const std::string_view text = obj->text();
        return as_cmpi(make_string(text.data(), text.size(), false));
    });
}

const char *getCharPtr(const CMPIString *s, CMPIStatus *rc) {
    if (s == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    // A null string is no error: the caller gets NULL with an OK status.
    set_status(rc, CMPI_RC_OK);
    return static_cast<const char *>(s->hdl);
}

}  // namespace

CMPIStringFT string_ft = {200, release, clone, getCharPtr};

// A NULL text makes a string whose hdl is NULL (a null string object).
StringObj *make_string(const char *text, std::size_t len, bool borrowed) {
    // Object and text share one allocation, so one delete frees both.
    return place_string(::operator new(string_size(text, len)), text, len, borrowed);
}

CMPIString *as_cmpi(StringObj *s) noexcept { return s ? &s->cmpi : nullptr; }

void destroy_string(StringObj *s) noexcept {
    if (s) {
        // The memory came from a plain operator new, so the destructor is run by hand before the
        // matching operator delete.
        s->~StringObj();
        ::operator delete(s);
    }
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIString *native_new_CMPIString(const char *s, CMPIStatus *rc) {
    // strlen must not see NULL; a NULL text gives a null string object.
    return guard_result(rc, static_cast<CMPIString *>(nullptr),
                        [&] { return as_cmpi(make_string(s, s ? std::strlen(s) : 0, false)); });
}
