// CMPIObjectPath: host, namespace, class name and keys.
#include "native_internal.h"

namespace xcu::native {

namespace {

// The strings from the field getters and toString die with the object, while its path data only
// loses one reference, so clones that share the data stay usable.
CMPIStatus release(CMPIObjectPath *op) {
    ObjectPathObj *obj = self<ObjectPathObj>(op);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

// The clone gets its own object but usually the same key and field data: copying obj->path adds a
// reference, or makes a full copy when the keys hold values that are not shareable. It has no
// handed-out strings yet and is not borrowed, even when its source is, so the caller must release
// it.
CMPIObjectPath *clone(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIObjectPath *>(nullptr), [&]() -> CMPIObjectPath * {
        const ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return &make_path(obj->path, false)->cmpi;
    });
}

// One body serves namespace, host and class name, with Field picking the member. edit() detaches
// the path from its clones first, so they keep the old text. A NULL value stores an empty string.
template <std::string PathData::*Field>
CMPIStatus set_field(CMPIObjectPath *op, const char *value) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        obj->path.edit().*Field = or_empty(value);
        return status(CMPI_RC_OK);
    });
}

// The result is a string object held in obj->texts, not a view of the field, so it survives a
// later set_field on the same path. The const op is no promise that nothing changes: a getter may
// create texts or add to it, so two threads must not run these getters on one path object at once.
template <std::string PathData::*Field, BorrowedText PathTexts::*Text>
CMPIString *get_field(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return (obj->handed_texts().*Text).get(obj->path.get().*Field);
    });
}

// The key goes in with CMPI_keyValue added to its state. A name already present, compared without
// regard to ASCII case, has its value replaced, so adding "Name" and then "name" leaves one key.
CMPIStatus addKey(CMPIObjectPath *op, const char *name, const CMPIValue *value,
                  const CMPIType type) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        return set_named(obj->path.edit().keys, name, value, type, CMPI_keyValue);
    });
}

CMPIData getKey(const CMPIObjectPath *op, const char *name, CMPIStatus *rc) {
    const ObjectPathObj *obj = self<ObjectPathObj>(op);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    return get_named(obj->path.get().keys, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

// The name handed out is the string stored in the key list itself, so it lives as long as that
// list. This is why edit() here keeps the earlier data when it has to copy shared data.
CMPIData getKeyAt(const CMPIObjectPath *op, CMPICount index, CMPIString **name, CMPIStatus *rc) {
    return guard_result(rc, bad_data(), [&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return bad_data();
        }
        return get_named_at(obj->path.get().keys, index, name, CMPI_RC_ERR_NOT_FOUND, rc);
    });
}

CMPICount getKeyCount(const CMPIObjectPath *op, CMPIStatus *rc) {
    const ObjectPathObj *obj = self<ObjectPathObj>(op);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->path.get().keys.size()) : 0;
}

// Copies namespace and class name, and the host on request; the keys of op stay as they were.
CMPIStatus copy_from(CMPIObjectPath *op, const CMPIObjectPath *src, bool with_host) {
    return guard_status([&] {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        // The source is read before op is edited, so an unreadable source leaves op unchanged. The
        // local holder must also outlive the assignments, as from points into its data: when src
        // is op itself, edit() sees two holders or shared already has a copy, and from stays valid
        // either way.
        SharedPath shared;
        if (src == nullptr || !read_path(src, shared))
            return status(CMPI_RC_ERR_INVALID_PARAMETER);
        const PathData &from = shared.get();
        PathData &to = obj->path.edit();
        to.ns = from.ns;
        to.cls = from.cls;
        if (with_host)
            to.host = from.host;
        return status(CMPI_RC_OK);
    });
}

CMPIStatus setNameSpaceFromObjectPath(CMPIObjectPath *op, const CMPIObjectPath *src) {
    return copy_from(op, src, false);
}

CMPIStatus setHostAndNameSpaceFromObjectPath(CMPIObjectPath *op, const CMPIObjectPath *src) {
    return copy_from(op, src, true);
}

// Qualifiers live in the server's class repository, which a path cannot reach.
CMPIData getClassQualifier(const CMPIObjectPath *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return bad_data();
}

CMPIData getPropertyQualifier(const CMPIObjectPath *, const char *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return bad_data();
}

CMPIData getMethodQualifier(const CMPIObjectPath *, const char *, const char *, CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return bad_data();
}

CMPIData getParameterQualifier(const CMPIObjectPath *, const char *, const char *, const char *,
                               CMPIStatus *rc) {
    set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return bad_data();
}

// The text is built anew on each call, but an unchanged path gets the same string object back, as
// str compares it with the last one handed out.
CMPIString *toString(const CMPIObjectPath *op, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        ObjectPathObj *obj = self<ObjectPathObj>(op);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return obj->handed_texts().str.get(path_to_string(obj->path.get()));
    });
}

// Reads hdl directly as terminated text. A NULL string and one without text both become an empty
// std::string, so a path field that is not set reads as empty.
std::string string_of(CMPIString *s) {
    const char *p = s ? static_cast<const char *>(s->hdl) : nullptr;
    return p ? std::string(p) : std::string();
}

}  // namespace

// The entries are positional and must follow the slot order of CMPIObjectPathFT. The three setters
// share one signature, as do the three getters, so swapping two of them would still compile.
CMPIObjectPathFT object_path_ft = {200,
                                   release,
                                   clone,
                                   set_field<&PathData::ns>,
                                   get_field<&PathData::ns, &PathTexts::ns>,
                                   set_field<&PathData::host>,
                                   get_field<&PathData::host, &PathTexts::host>,
                                   set_field<&PathData::cls>,
                                   get_field<&PathData::cls, &PathTexts::cls>,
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

// hdl must point back at the object, as self() finds it through there. Nothing after the
// allocation can throw, so obj cannot leak. A borrowed path has to be deleted by its owner, since
// release leaves it alone.
ObjectPathObj *make_path(SharedPath data, bool borrowed) {
    ObjectPathObj *obj = new ObjectPathObj;
    obj->cmpi = {obj, &object_path_ft};
    obj->borrowed = borrowed;
    obj->path = std::move(data);
    return obj;
}

// The native object behind op, also under another owner's table (the CIM
// server's, which watches releases) that keeps our readers: reading the
// object directly then gives what its table would.
const ObjectPathObj *native_path(const CMPIObjectPath *op) noexcept {
    if (op == nullptr || op->ft == nullptr)
        return nullptr;
    const CMPIObjectPathFT &t = *op->ft;
    const CMPIObjectPathFT &n = object_path_ft;
    // A table that differs in release alone still counts as ours, but a single replaced reader
    // among these five makes the path foreign, and read_path then calls the table. Code that reads
    // more of the object directly should have its getter compared here too.
    const bool ours =
        &t == &n || (t.getNameSpace == n.getNameSpace && t.getClassName == n.getClassName &&
                     t.getHostname == n.getHostname && t.getKeyCount == n.getKeyCount &&
                     t.getKeyAt == n.getKeyAt);
    return ours ? self<ObjectPathObj>(op) : nullptr;
}

// A native path hands over its shared data, usually without copying. A foreign one is gathered in
// a local PathData first, so out is unchanged whenever the result is false.
bool read_path(const CMPIObjectPath *op, SharedPath &out) {
    if (op == nullptr || op->ft == nullptr)
        return false;
    if (const ObjectPathObj *obj = native_path(op)) {
        out = obj->path;
        return true;
    }
    // A path of another implementation: read it through its table.
    CMPIStatus st{CMPI_RC_OK, nullptr};
    PathData p;
    p.ns = string_of(op->ft->getNameSpace(op, &st));
    p.cls = string_of(op->ft->getClassName(op, &st));
    if (st.rc != CMPI_RC_OK)
        return false;
    // The host is optional: its status is not asked for, and a path that gives none is still read,
    // with an empty host.
    p.host = string_of(op->ft->getHostname(op, nullptr));
    const CMPICount n = op->ft->getKeyCount(op, &st);
    for (CMPICount i = 0; i < n && st.rc == CMPI_RC_OK; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, &st);
        Value v;
        // assign clones the value and keeps its state, so the key no longer depends on the foreign
        // path. One unreadable key rejects the whole path, as a path with a key left out would
        // name another object.
        if (st.rc != CMPI_RC_OK || name == nullptr || v.assign(d) != CMPI_RC_OK)
            return false;
        p.keys.set(text_of(name), std::move(v));
    }
    if (st.rc != CMPI_RC_OK)
        return false;
    out = SharedPath(std::move(p));
    return true;
}

// namespace:Class.key1="v1",key2=5 (with //host/ in front when there is a host);
// numbers unquoted, everything else quoted with '"' and '\' escaped.
std::string path_to_string(const PathData &p) {
    std::string s;
    if (!p.host.empty())
        s += "//" + p.host + "/";
    if (!p.ns.empty())
        s += p.ns + ":";
    s += p.cls;
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
        const Named &k = p.keys.at(i);
        s += i == 0 ? '.' : ',';
        s += k.name();
        s += '=';
        const CMPIData &d = k.value.data();
        // A value without a text form counts as empty text, so its key still appears, as k="" when
        // it is quoted.
        const std::string text = value_text(d).value_or(std::string());
        // The type is tested by its bits. An array of integers carries the integer bits as well as
        // CMPI_ARRAY, so the second test is needed to keep it among the quoted values.
        const bool numeric =
            (d.type & (CMPI_UINT | CMPI_SINT | CMPI_REAL)) && !(d.type & (CMPI_ENC | CMPI_ARRAY));
        if (numeric) {
            s += text;
            continue;
        }
        s += '"';
        for (char c : text) {
            // Without the backslash a quote inside the value would end it early: the text a"b\c is
            // written as "a\"b\\c".
            if (c == '"' || c == '\\')
                s += '\\';
            s += c;
        }
        s += '"';
    }
    return s;
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIObjectPath *native_new_CMPIObjectPath(const char *ns, const char *cn,
                                                     CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIObjectPath *>(nullptr), [&] {
        // With room for the first keys, which most paths get next.
        SharedPath path(
            DataRef<PathData>::make_with_block(NamedValues::first_block(NamedValues::kFirstRoom)));
        // path is the sole holder here, so edit() returns the data just made. Were it shared,
        // edit() would build a copy without the room reserved behind it.
        PathData &p = path.edit();
        p.ns = or_empty(ns);
        p.cls = or_empty(cn);
        // Moving keeps the new object the only holder, so the first addKey writes in place instead
        // of copying the data.
        return &make_path(std::move(path), false)->cmpi;
    });
}

// A path that is not native is looked up in an empty list, so it gives the same result as an index
// past the last key.
extern "C" CMPIData native_path_key_view(const CMPIObjectPath *op, CMPICount index,
                                         const char **name, size_t *name_len) {
    static const NamedValues none;
    const ObjectPathObj *obj = native_path(op);
    return view_named_at(obj ? obj->path.get().keys : none, index, name, name_len);
}

namespace {

// Either output may be NULL when the caller does not want it. A missing part gives NULL and 0,
// while an empty one gives a pointer to "" and 0, so callers can tell them apart.
void put_part(const std::string *part, const char **text, size_t *len) {
    if (text)
        *text = part ? part->c_str() : nullptr;
    if (len)
        *len = part ? part->size() : 0;
}

}  // namespace

// Returns 1 for a native path and 0 otherwise, with the requested outputs set in both cases. The
// pointers lead straight into the path's data and create no string objects, so they must not be
// used after the path is changed or released.
extern "C" int native_path_parts(const CMPIObjectPath *op, const char **ns, size_t *ns_len,
                                 const char **cls, size_t *cls_len, const char **host,
                                 size_t *host_len) {
    const ObjectPathObj *obj = native_path(op);
    const PathData *p = obj ? &obj->path.get() : nullptr;
    put_part(p ? &p->ns : nullptr, ns, ns_len);
    put_part(p ? &p->cls : nullptr, cls, cls_len);
    put_part(p ? &p->host : nullptr, host, host_len);
    return p != nullptr;
}
