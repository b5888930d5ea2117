// CMPIString: the text lives at hdl, as CMGetCharPtr expects.
#include "native_internal.hpp"

#include <cstring>
#include <new>

namespace xcunative {

namespace {

CMPIStatus release(CMPIString *s) {
    if (s == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    StringObj *obj = reinterpret_cast<StringObj *>(s);
    if (!obj->borrowed)
        destroyString(obj);
    return status(CMPI_RC_OK);
}

CMPIString *clone(const CMPIString *s, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        if (s == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        const char *text = static_cast<const char *>(s->hdl);
        return asCmpi(makeString(text, text ? std::strlen(text) : 0, false));
    });
}

const char *getCharPtr(const CMPIString *s, CMPIStatus *rc) {
    if (s == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    set_status(rc, CMPI_RC_OK);
    return static_cast<const char *>(s->hdl);
}

}  // namespace

CMPIStringFT stringFT = {200, release, clone, getCharPtr};

// A NULL text makes a string whose hdl is NULL (a null string object).
StringObj *makeString(const char *text, std::size_t len, bool borrowed) {
    StringObj *s = new StringObj{{nullptr, &stringFT}, borrowed};
    if (text != nullptr) {
        char *copy = new (std::nothrow) char[len + 1];
        if (copy == nullptr) {
            delete s;
            throw std::bad_alloc();
        }
        std::memcpy(copy, text, len);
        copy[len] = '\0';
        s->cmpi.hdl = copy;
    }
    return s;
}

CMPIString *asCmpi(StringObj *s) noexcept { return s ? &s->cmpi : nullptr; }

void destroyString(StringObj *s) noexcept {
    if (s) {
        delete[] static_cast<char *>(s->cmpi.hdl);
        delete s;
    }
}

}  // namespace xcunative

using namespace xcunative;

extern "C" CMPIString *native_new_CMPIString(const char *s, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr),
                        [&] { return asCmpi(makeString(s, s ? std::strlen(s) : 0, false)); });
}
