// CMPIObjectPath: host, namespace, class name and keys.
#include "native_internal.hpp"

namespace xcunative {

namespace {

CMPIStatus release(CMPIObjectPath *op) {
    ObjectPathObj *obj = self<ObjectPathObj>(op);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIObjectPath *clone(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIObjectPath *>(nullptr), [&]() -> CMPIObjectPath * {
        const ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return &makePath(obj->path, false)->cmpi;
    });
}

template <std::string PathData::*Field>
CMPIStatus setField(CMPIObjectPath *op, const char *value) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        obj->path.*Field = orEmpty(value);
        return status(CMPI_RC_OK);
    });
}

template <std::string PathData::*Field, BorrowedText ObjectPathObj::*Text>
CMPIString *getField(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return (obj->*Text).get(obj->path.*Field);
    });
}

CMPIStatus addKey(CMPIObjectPath *op, const char *name, const CMPIValue *value,
                  const CMPIType type) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        return setNamed(obj->path.keys, name, value, type, CMPI_keyValue);
    });
}

CMPIData getKey(const CMPIObjectPath *op, const char *name, CMPIStatus *rc) {
    const ObjectPathObj *obj = self<ObjectPathObj>(op);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return badData();
    }
    return getNamed(obj->path.keys, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

CMPIData getKeyAt(const CMPIObjectPath *op, CMPICount index, CMPIString **name, CMPIStatus *rc) {
    return guard_result(rc, badData(), [&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return badData();
        }
        return getNamedAt(obj->path.keys, index, name, CMPI_RC_ERR_NOT_FOUND, rc);
    });
}

CMPICount getKeyCount(const CMPIObjectPath *op, CMPIStatus *rc) {
    const ObjectPathObj *obj = self<ObjectPathObj>(op);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->path.keys.size()) : 0;
}

CMPIStatus copyFrom(CMPIObjectPath *op, const CMPIObjectPath *src, bool withHost) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        PathData from;
        if (src == nullptr || !readPath(src, from))
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        obj->path.ns = std::move(from.ns);
        obj->path.cls = std::move(from.cls);
        if (withHost)
            obj->path.host = std::move(from.host);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus setNameSpaceFromObjectPath(CMPIObjectPath *op, const CMPIObjectPath *src) {
    return copyFrom(op, src, false);
}

CMPIStatus setHostAndNameSpaceFromObjectPath(CMPIObjectPath *op, const CMPIObjectPath *src) {
    return copyFrom(op, src, true);
}

// Qualifiers live in the server's class repository, which a path cannot reach.
CMPIData getClassQualifier(const CMPIObjectPath *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return badData();
}

CMPIData getPropertyQualifier(const CMPIObjectPath *, const char *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return badData();
}

CMPIData getMethodQualifier(const CMPIObjectPath *, const char *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return badData();
}

CMPIData getParameterQualifier(const CMPIObjectPath *, const char *, const char *, const char *,
                               CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return badData();
}

CMPIString *toString(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return obj->strText.get(pathToString(obj->path));
    });
}

std::string stringOf(CMPIString *s) {
    const char *p = s ? static_cast<const char *>(s->hdl) : nullptr;
    return p ? std::string(p) : std::string();
}

}  // namespace

CMPIObjectPathFT objectPathFT = {200,
                                 release,
                                 clone,
                                 setField<&PathData::ns>,
                                 getField<&PathData::ns, &ObjectPathObj::nsText>,
                                 setField<&PathData::host>,
                                 getField<&PathData::host, &ObjectPathObj::hostText>,
                                 setField<&PathData::cls>,
                                 getField<&PathData::cls, &ObjectPathObj::clsText>,
                                 addKey,
                                 getKey,
                                 getKeyAt,
                                 getKeyCount,
                                 setNameSpaceFromObjectPath,
                                 setHostAndNameSpaceFromObjectPath,
                                 getClassQualifier,
                                 getPropertyQualifier,
                                 getMethodQualifier,
                                 getParameterQualifier,
                                 toString};

ObjectPathObj *makePath(PathData data, bool borrowed) {
    ObjectPathObj *obj = new ObjectPathObj;
    obj->cmpi = {obj, &objectPathFT};
    obj->borrowed = borrowed;
    obj->path = std::move(data);
    return obj;
}

bool readPath(const CMPIObjectPath *op, PathData &out) {
    if (op == nullptr || op->ft == nullptr)
        return false;
    if (op->ft == &objectPathFT) {
        out = self<ObjectPathObj>(op)->path;
        return true;
    }
    // A path of another implementation: read it through its table.
    CMPIStatus st{CMPI_RC_OK, nullptr};
    PathData p;
    p.ns = stringOf(op->ft->getNameSpace(op, &st));
    p.cls = stringOf(op->ft->getClassName(op, &st));
    if (st.rc != CMPI_RC_OK)
        return false;
    p.host = stringOf(op->ft->getHostname(op, nullptr));
    const CMPICount n = op->ft->getKeyCount(op, &st);
    for (CMPICount i = 0; i < n && st.rc == CMPI_RC_OK; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, &st);
        Value v;
        if (st.rc != CMPI_RC_OK || name == nullptr || v.assign(d) != CMPI_RC_OK)
            return false;
        p.keys.set(stringOf(name), std::move(v));
    }
    if (st.rc != CMPI_RC_OK)
        return false;
    out = std::move(p);
    return true;
}

// namespace:Class.key1="v1",key2=5 (with //host/ in front when there is a host);
// numbers unquoted, everything else quoted with '"' and '\' escaped.
std::string pathToString(const PathData &p) {
    std::string s;
    if (!p.host.empty())
        s += "//" + p.host + "/";
    if (!p.ns.empty())
        s += p.ns + ":";
    s += p.cls;
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
        const Named &k = p.keys.at(i);
        s += i == 0 ? '.' : ',';
        s += k.name;
        s += '=';
        const CMPIData &d = k.value.data();
        const std::string text = valueText(d).value_or(std::string());
        const bool numeric =
            (d.type & (CMPI_UINT | CMPI_SINT | CMPI_REAL)) && !(d.type & (CMPI_ENC | CMPI_ARRAY));
        if (numeric) {
            s += text;
            continue;
        }
        s += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                s += '\\';
            s += c;
        }
        s += '"';
    }
    return s;
}

}  // namespace xcunative

using namespace xcunative;

extern "C" CMPIObjectPath *native_new_CMPIObjectPath(const char *ns, const char *cn,
                                                     CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIObjectPath *>(nullptr), [&] {
        PathData p;
        p.ns = orEmpty(ns);
        p.cls = orEmpty(cn);
        return &makePath(std::move(p), false)->cmpi;
    });
}
