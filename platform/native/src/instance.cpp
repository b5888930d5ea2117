// CMPIInstance: properties in order of first setting, and the path (namespace,
// class name, keys) the instance was made from.
#include "native_internal.hpp"

#include <algorithm>

namespace xcunative {

namespace {

bool isKeyName(const InstanceObj &obj, std::string_view name) {
    return obj.path.keys.find(name) != nullptr;
}

CMPIStatus release(CMPIInstance *inst) {
    InstanceObj *obj = self<InstanceObj>(inst);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIInstance *clone(const CMPIInstance *inst, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIInstance *>(nullptr), [&]() -> CMPIInstance * {
        const InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        InstanceObj *copy = new InstanceObj;
        copy->cmpi = {copy, &instanceFT};
        try {
            copy->path = obj->path;
            copy->props = obj->props;
            copy->filter = obj->filter;
        } catch (...) {
            delete copy;
            throw;
        }
        return &copy->cmpi;
    });
}

CMPIData getProperty(const CMPIInstance *inst, const char *name, CMPIStatus *rc) {
    const InstanceObj *obj = self<InstanceObj>(inst);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return badData();
    }
    return getNamed(obj->props, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

CMPIData getPropertyAt(const CMPIInstance *inst, CMPICount index, CMPIString **name,
                       CMPIStatus *rc) {
    return guard_result(rc, badData(), [&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return badData();
        }
        return getNamedAt(obj->props, index, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
    });
}

CMPICount getPropertyCount(const CMPIInstance *inst, CMPIStatus *rc) {
    const InstanceObj *obj = self<InstanceObj>(inst);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->props.size()) : 0;
}

CMPIStatus setPropertyWithOrigin(const CMPIInstance *inst, const char *name, const CMPIValue *value,
                                 const CMPIType type, const char *origin) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        if (name == nullptr)
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        const bool key = isKeyName(*obj, name);
        // A filter drops later settings of names that are in neither list.
        if (obj->filter && !key &&
            std::none_of(obj->filter->begin(), obj->filter->end(),
                         [&](const std::string &n) { return sameName(n, name); }))
            return status(CMPI_RC_OK);
        return setNamed(obj->props, name, value, type, key ? CMPI_keyValue : CMPI_goodValue,
                        origin);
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
        PathData p = obj->path;
        for (std::size_t i = 0; i < p.keys.size(); ++i) {
            Named &k = p.keys.at(i);
            const Named *prop = obj->props.find(k.name);
            if (prop && !(prop->value.data().state & CMPI_nullValue)) {
                k.value = prop->value;
                k.value.setState(static_cast<CMPIValueState>(k.value.data().state | CMPI_keyValue));
            }
        }
        obj->handedPaths.reserve(obj->handedPaths.size() + 1);
        ObjectPathObj *path = makePath(std::move(p), true);
        obj->handedPaths.push_back(path);
        return &path->cmpi;
    });
}

CMPIStatus setPropertyFilter(CMPIInstance *inst, const char **propertyList, const char **keys) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        if (propertyList == nullptr) {
            obj->filter.reset();
            return status(CMPI_RC_OK);
        }
        std::vector<std::string> names;
        for (const char **p = propertyList; *p; ++p) names.emplace_back(*p);
        for (const char **k = keys; k && *k; ++k) names.emplace_back(*k);
        obj->filter = std::move(names);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus setObjectPath(CMPIInstance *inst, const CMPIObjectPath *op) {
    return guard_status([&] {
        InstanceObj *obj = self<InstanceObj>(inst);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        PathData p;
        if (!readPath(op, p))
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        obj->path = std::move(p);
        return status(CMPI_RC_OK);
    });
}

}  // namespace

CMPIInstanceFT instanceFT = {200,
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
    for (ObjectPathObj *p : handedPaths) delete p;
}

}  // namespace xcunative

using namespace xcunative;

extern "C" CMPIInstance *native_new_CMPIInstance(CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIInstance *>(nullptr), [&]() -> CMPIInstance * {
        PathData p;
        if (op != nullptr && !readPath(op, p)) {
            set_status(rc, CMPI_RC_ERR_INVALID_PARAMETER);
            return nullptr;
        }
        InstanceObj *obj = new InstanceObj;
        obj->cmpi = {obj, &instanceFT};
        try {
            obj->props = p.keys;
            obj->path = std::move(p);
        } catch (...) {
            delete obj;
            throw;
        }
        return &obj->cmpi;
    });
}

extern "C" const char *native_instance_property_origin(const CMPIInstance *inst, const char *name) {
    if (inst == nullptr || inst->ft != &instanceFT || name == nullptr)
        return nullptr;
    const Named *n = self<InstanceObj>(inst)->props.find(name);
    return n && !n->origin.empty() ? n->origin.c_str() : nullptr;
}
