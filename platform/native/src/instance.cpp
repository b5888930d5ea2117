// CMPIInstance: properties in order of first setting, and the path (namespace,
// class name, keys) the instance was made from.
#include "native_internal.h"

#include <algorithm>
#include <cstring>

namespace xcu::native {

namespace {

// Stores an instance as a path plus a property list, both in shared data that a clone can reuse.
// Setters look up the path's keys to mark a property as a key and to let it past the filter;
// getObjectPath goes the other way and writes property values into a copy of the path. Getters
// record in lent that values have left the list, and the next edit is told so. Paths handed out
// belong to the instance and live as long as it does.
bool is_key_name(const InstanceObj &obj, std::string_view name) {
    return obj.path.get().keys.find(name) != nullptr;
}

// Whether b, a value of a property, equals a's value of the key of that name
// (CMPI_keyValue added): the instance's path then serves unchanged. Only
// plain values and strings are compared.
bool same_key_value(const CMPIData &key, const CMPIData &b) noexcept {
    // CMPI_keyValue is added to b's state because a property set while its name was no key lacks
    // that flag. The other state bits must agree, so a null and a set value differ.
    if (key.type != b.type || key.state != (b.state | CMPI_keyValue))
        return false;
    if (b.type == CMPI_string) {
        const char *x =
            key.value.string ? static_cast<const char *>(key.value.string->hdl) : nullptr;
        const char *y = b.value.string ? static_cast<const char *>(b.value.string->hdl) : nullptr;
        return x == y || (x && y && std::strcmp(x, y) == 0);
    }
    // Embedded objects count as different without a look inside; getObjectPath then takes the
    // property's value anew, which costs a path copy but not a wrong key.
    if (holds_object(b.type))
        return false;
    // Bytes of the union outside the member that type selects may differ, so both values go
    // through read_member before the byte comparison.
    const CMPIValue x = read_member(&key.value, key.type);
    const CMPIValue y = read_member(&b.value, b.type);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

CMPIStatus release(CMPIInstance *inst) {
    InstanceObj *obj = self<InstanceObj>(inst);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

// Whether inst hands out its values through our getters. Another owner's
// table may record and later retire what its getters hand out (the CIM
// server's ownership checks): values shared with a clone must not be.
bool own_getters(const CMPIInstance *inst) noexcept {
    const CMPIInstanceFT *t = inst->ft;
    // A copy of our table with other entries replaced still passes, as long as both value getters
    // are ours.
    return t == &instance_ft || (t != nullptr && t->getProperty == instance_ft.getProperty &&
                                 t->getPropertyAt == instance_ft.getPropertyAt);
}

CMPIInstance *clone(const CMPIInstance *inst, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIInstance *>(nullptr), [&]() -> CMPIInstance * {
        const InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        InstanceObj *copy = new InstanceObj;
        copy->cmpi = {copy, &instance_ft};
        try {
            copy->path = obj->path;
            // With our getters the clone shares the list; otherwise a new PropData is built from
            // it, so the clone holds its own values. The paths handed out are not copied, as they
            // belong to the source.
            copy->props =
                own_getters(inst) ? obj->props : Shared<PropData>(PropData(obj->props.get().list));
            if (const std::vector<std::string> *f = obj->filter())
                copy->make_extras().filter = *f;
        } catch (...) {
            delete copy;
            throw;
        }
        return &copy->cmpi;
    });
}

CMPIData getProperty(const CMPIInstance *inst, const char *name, CMPIStatus *rc) {
    InstanceObj *obj = self<InstanceObj>(inst);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    // Noted before the lookup, since the returned CMPIData may point into the list.
    obj->lent = true;
    return get_named(obj->props.get().list, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

CMPIData getPropertyAt(const CMPIInstance *inst, CMPICount index, CMPIString **name,
                       CMPIStatus *rc) {
    return guard_result(rc, bad_data(), [&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return bad_data();
        }
        obj->lent = true;
        return get_named_at(obj->props.get().list, index, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
    });
}

CMPICount getPropertyCount(const CMPIInstance *inst, CMPIStatus *rc) {
    const InstanceObj *obj = self<InstanceObj>(inst);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->props.get().list.size()) : 0;
}

CMPIStatus setPropertyWithOrigin(const CMPIInstance *inst, const char *name, const CMPIValue *value,
                                 const CMPIType type, const char *origin) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        if (name == nullptr)
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        const std::string_view n(name);
        const bool key = is_key_name(*obj, n);
        // A filter drops later settings of names that are in neither list.
        const std::vector<std::string> *filter = obj->filter();
        // Key names pass whatever the filter holds. A dropped setting reports CMPI_RC_OK, so the
        // caller cannot tell it from a stored one.
        if (filter && !key &&
            std::none_of(filter->begin(), filter->end(),
                         [&](const std::string &f) { return same_name(f, n); }))
            return status(CMPI_RC_OK);
        // Tested after the filter, so an empty name that the filter lacks has already returned
        // CMPI_RC_OK.
        if (n.empty())
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        // sole must be asked before edit, which gives the instance its own data when it was
        // shared. No getter has lent anything from that new copy, so lent starts over; data that
        // was already sole keeps the flag.
        const bool copies = !obj->props.sole();
        PropData &data = obj->props.edit(obj->lent);
        if (copies)
            obj->lent = false;
        return status(data.list.set(n, value, type, key ? CMPI_keyValue : CMPI_goodValue, origin));
    });
}

CMPIStatus setProperty(const CMPIInstance *inst, const char *name, const CMPIValue *value,
                       CMPIType type) {
    return setPropertyWithOrigin(inst, name, value, type, nullptr);
}

// The instance's path, with each key's value taken from the property of that
// name when the instance has one.
CMPIObjectPath *getObjectPath(const CMPIInstance *inst, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIObjectPath *>(nullptr), [&]() -> CMPIObjectPath * {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        // p starts out sharing the stored path; the first p.edit() separates it, so obj->path
        // keeps its keys. With the stored key Name = a and the property Name = b, the caller gets
        // b while obj->path still says a.
        SharedPath p = obj->path;
        const std::size_t n = p.get().keys.size();
        for (std::size_t i = 0; i < n; ++i) {
            // k may refer to the shared data that p.edit() leaves behind, so it is not used after
            // that call.
            const Named &k = p.get().keys.at(i);
            const Named *prop = obj->props.get().list.find(k.name());
            // A missing or null property leaves the path's own key value in place; an equal one
            // avoids the edit, so p can still match obj->path below.
            if (prop == nullptr || (prop->value.data().state & CMPI_nullValue) ||
                same_key_value(k.value.data(), prop->value.data()))
                continue;
            Value &v = p.edit().keys.at(i).value;
            v = prop->value;
            v.set_state(static_cast<CMPIValueState>(v.data().state | CMPI_keyValue));
        }
        // Unchanged since the path last handed out: that one serves again.
        if (p.same(obj->path) && obj->handed_path != nullptr && obj->handed_path->path.same(p))
            return &obj->handed_path->cmpi;
        // Room first, so that keeping the new path cannot fail; by doubling,
        // so that a path asked for often does not move the list each time.
        if (obj->handed_path != nullptr) {
            std::vector<ObjectPathObj *> &earlier = obj->make_extras().earlier_paths;
            // Capacity goes from 0 to at least 4, then 8, 16 and so on; the push_back below then
            // has room and cannot throw.
            if (earlier.size() == earlier.capacity())
                earlier.reserve(std::max<std::size_t>(4, 2 * earlier.size()));
        }
        ObjectPathObj *path = make_path(std::move(p), true);
        // The caller may still hold the earlier path, so it is kept for the destructor to delete.
        if (obj->handed_path != nullptr)
            obj->extras->earlier_paths.push_back(obj->handed_path);
        obj->handed_path = path;
        return &path->cmpi;
    });
}

CMPIStatus setPropertyFilter(CMPIInstance *inst, const char **property_list, const char **keys) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        if (property_list == nullptr) {
            // A null property_list removes the filter, and keys is then ignored.
            if (obj->extras)
                obj->extras->filter.reset();
            return status(CMPI_RC_OK);
        }
        // Built aside first, so a failed allocation keeps the old filter. An empty property_list
        // gives a filter that lets through the names in keys and the path's own keys.
        std::vector<std::string> names;
        for (const char **p = property_list; *p; ++p) names.emplace_back(*p);
        for (const char **k = keys; k && *k; ++k) names.emplace_back(*k);
        obj->make_extras().filter = std::move(names);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus setObjectPath(CMPIInstance *inst, const CMPIObjectPath *op) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        SharedPath p;
        // Read into a local path, so an unreadable op leaves the stored one. Properties already
        // set are not touched.
        if (!read_path(op, p))
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        obj->path = std::move(p);
        return status(CMPI_RC_OK);
    });
}

}  // namespace

CMPIInstanceFT instance_ft = {200,
                              release,
                              clone,
                              getProperty,
                              getPropertyAt,
                              getPropertyCount,
                              setProperty,
                              getObjectPath,
                              setPropertyFilter,
                              setObjectPath,
                              setPropertyWithOrigin};

InstanceObj::~InstanceObj() {
    delete handed_path;
    if (extras)
        for (ObjectPathObj *p : extras->earlier_paths) delete p;
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIInstance *native_new_CMPIInstance(CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIInstance *>(nullptr), [&]() -> CMPIInstance * {
        SharedPath p;
        // A null op gives an instance with an empty path and so no keys.
        if (op != nullptr && !read_path(op, p)) {
            set_status(rc, CMPI_RC_ERR_INVALID_PARAMETER);
            return nullptr;
        }
        InstanceObj *obj = new InstanceObj;
        obj->cmpi = {obj, &instance_ft};
        try {
            // Room for the properties of most instances, in the data's own
            // allocation: the list never grows for them.
            constexpr std::size_t kRoom = 16;
            // The keys are read from p, so this must come before p is moved into the instance.
            obj->props = Shared<PropData>(DataRef<PropData>::make_with_block(
                NamedValues::first_block(kRoom), p.get().keys, kRoom));
            obj->path = std::move(p);
        } catch (...) {
            delete obj;
            throw;
        }
        return &obj->cmpi;
    });
}

extern "C" const char *native_instance_property_origin(const CMPIInstance *inst, const char *name) {
    if (inst == nullptr || inst->ft != &instance_ft || name == nullptr)
        return nullptr;
    InstanceObj *obj = self<InstanceObj>(inst);
    // The origin is handed out from the list, so this counts as lending too.
    obj->lent = true;
    const NamedValues &list = obj->props.get().list;
    const Named *n = list.find(name);
    return n ? list.origin(*n) : nullptr;
}

extern "C" CMPIData native_instance_property_view(const CMPIInstance *inst, CMPICount index,
                                                  const char **name, size_t *name_len) {
    static const NamedValues none;
    // An instance with foreign getters is viewed as an empty list, as if it had no properties.
    // lent is left alone, so a viewed value does not count as handed out.
    const bool native = inst != nullptr && own_getters(inst);
    return view_named_at(native ? self<InstanceObj>(inst)->props.get().list : none, index, name,
                         name_len);
}
