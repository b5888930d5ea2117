/*
 * Implements a CMPI broker whose answers come from a test's script instead of a running server.
 * The constructor fills the two function tables with lambdas, and each lambda gets back to its
 * ScriptedBroker through the broker's handle. Up-calls are first recorded with copies of their
 * arguments, then answered from a queue or a callback. The copies, the queued instances not yet
 * handed out and the message strings belong to the object until reset releases them.
 */
#include "scripted_broker.h"

#include <cmpimacs.h>

#include "xcu/cmpi_util.h"
#include "xcunative/objects.h"

namespace xcu::test {

namespace {

std::string string_of(const CMPIString *s) { return xcu::text_of(s); }

// Path and arguments are cloned because the caller may release its own once the up-call returns,
// while tests inspect the record later. The clones are released in reset, so a test must not keep
// them beyond that.
void record(ScriptedBroker &self, const CMPIObjectPath *op, const std::string &method,
            const CMPIArgs *in) {
    BrokerCall call;
    call.ns = string_of(CMGetNameSpace(op, nullptr));
    call.class_name = string_of(CMGetClassName(op, nullptr));
    call.method = method;
    call.in = in != nullptr ? CMClone(in, nullptr) : nullptr;
    call.path = CMClone(op, nullptr);
    self.calls.push_back(call);
}

// An enumeration of found, which it takes over.
CMPIEnumeration *enumeration_of(const std::vector<CMPIInstance *> &found, CMPIStatus *rc) {
    CMPIArray *array =
        native_new_CMPIArray(static_cast<CMPICount>(found.size()), CMPI_instance, nullptr);
    for (size_t i = 0; i < found.size(); ++i) {
        // The address of the pointer is passed because the setter takes a CMPIValue pointer, and
        // an instance value in that union is itself a pointer. The instance is released right
        // after, so the array must not depend on the caller's object.
        CMSetArrayElementAt(array, static_cast<CMPICount>(i), &found[i], CMPI_instance);
        CMRelease(found[i]);
    }
    CMPIEnumeration *e = native_new_CMPIEnumeration(array, rc);
    CMRelease(array);
    return e;
}

}  // namespace

// The table entries are plain C function pointers, so the lambdas cannot capture this. The handle
// set at the end of the constructor is their only way back to the script.
ScriptedBroker *ScriptedBroker::of(const CMPIBroker *mb) {
    return static_cast<ScriptedBroker *>(mb->hdl);
}

ScriptedBroker::ScriptedBroker() {
    eft_.ftVersion = 200;
    eft_.newInstance = [](const CMPIBroker *, const CMPIObjectPath *op, CMPIStatus *rc) {
        return native_new_CMPIInstance(const_cast<CMPIObjectPath *>(op), rc);
    };
    eft_.newObjectPath = [](const CMPIBroker *mb, const char *ns, const char *cn,
                            CMPIStatus *rc) -> CMPIObjectPath * {
        // A refused class fails with a null path and no message, which lets a test reach the
        // caller's error branch. Path creation is not added to the recorded calls.
        if (of(mb)->refuse_path_of == cn) {
            if (rc != nullptr) {
                rc->rc = CMPI_RC_ERR_FAILED;
                rc->msg = nullptr;
            }
            return nullptr;
        }
        return native_new_CMPIObjectPath(ns, cn, rc);
    };
    eft_.newArgs = [](const CMPIBroker *, CMPIStatus *rc) { return native_new_CMPIArgs(rc); };
    eft_.newString = [](const CMPIBroker *, const char *s, CMPIStatus *rc) {
        return native_new_CMPIString(s, rc);
    };
    eft_.newArray = [](const CMPIBroker *, CMPICount n, CMPIType t, CMPIStatus *rc) {
        return native_new_CMPIArray(n, t, rc);
    };
    bft_.brokerVersion = 200;
    bft_.invokeMethod = [](const CMPIBroker *mb, const CMPIContext *, const CMPIObjectPath *op,
                           const char *method, const CMPIArgs *in, CMPIArgs *out, CMPIStatus *rc) {
        ScriptedBroker &self = *of(mb);
        record(self, op, method, in);
        // The result starts as a null value and becomes a good uint32 only if the answer carries a
        // return value, so a test can also script a method that returns nothing.
        CMPIData data{};
        data.state = CMPI_nullValue;
        MethodAnswer answer;
        // The call is recorded even when the script has run out. Otherwise the front answer is
        // taken and removed, so answers must be queued in the order of the expected calls.
        if (self.methods.empty()) {
            answer.rc = CMPI_RC_ERR_NOT_SUPPORTED;
        } else {
            answer = self.methods.front();
            self.methods.pop_front();
        }
        // The out arguments are filled whatever the return code is, so a failing answer can still
        // deliver output.
        if (answer.fill_out) {
            answer.fill_out(out);
        }
        if (rc != nullptr) {
            rc->rc = answer.rc;
            // Messages live as long as the broker's script: kept in the call record.
            rc->msg = answer.message.empty()
                          ? nullptr
                          : native_new_CMPIString(answer.message.c_str(), nullptr);
            if (rc->msg != nullptr) {
                self.messages_.push_back(rc->msg);
            }
        }
        if (answer.return_value) {
            data.type = CMPI_uint32;
            data.state = CMPI_goodValue;
            data.value.uint32 = *answer.return_value;
        }
        return data;
    };
    bft_.getInstance = [](const CMPIBroker *mb, const CMPIContext *, const CMPIObjectPath *op,
                          const char **, CMPIStatus *rc) -> CMPIInstance * {
        ScriptedBroker &self = *of(mb);
        record(self, op, "getInstance", nullptr);
        CMPIInstance *instance = nullptr;
        // The popped instance passes to the caller and reset no longer knows of it. A queued null
        // uses up its turn and reads as not found, which lets a test place a miss between two
        // hits.
        if (!self.instances.empty()) {
            instance = self.instances.front();
            self.instances.pop_front();
        }
        if (rc != nullptr) {
            rc->rc = instance != nullptr ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND;
            rc->msg = nullptr;
        }
        return instance;
    };
    bft_.enumerateInstances = [](const CMPIBroker *mb, const CMPIContext *,
                                 const CMPIObjectPath *op, const char **,
                                 CMPIStatus *rc) -> CMPIEnumeration * {
        ScriptedBroker &self = *of(mb);
        record(self, op, "enumerateInstances", nullptr);
        // The callback runs on every call and must build new instances each time, because
        // enumeration_of releases those it is given.
        return enumeration_of(self.enumerate
                                  ? self.enumerate(string_of(CMGetClassName(op, nullptr)))
                                  : std::vector<CMPIInstance *>{},
                              rc);
    };
    bft_.associators = [](const CMPIBroker *mb, const CMPIContext *, const CMPIObjectPath *op,
                          const char *assoc_class, const char *, const char *, const char *,
                          const char **, CMPIStatus *rc) -> CMPIEnumeration * {
        ScriptedBroker &self = *of(mb);
        record(self, op, std::string("associators ") + (assoc_class ? assoc_class : ""), nullptr);
        // The two empty answers differ: nullopt means the call fails with a null enumeration,
        // while an empty vector means it goes through and finds nothing. A null association class
        // reaches the callback as "".
        const std::optional<std::vector<CMPIInstance *>> found =
            self.associators ? self.associators(assoc_class ? assoc_class : "", op) : std::nullopt;
        if (!found) {
            if (rc != nullptr) {
                rc->rc = CMPI_RC_ERR_FAILED;
                rc->msg = nullptr;
            }
            return nullptr;
        }
        return enumeration_of(*found, rc);
    };
    broker_.hdl = this;
    broker_.bft = &bft_;
    broker_.eft = &eft_;
}

ScriptedBroker::~ScriptedBroker() { reset(); }

// Everything owned is released before the containers are cleared, as clearing them only drops the
// pointers. The function tables stay in place, so the same broker can take a new script
// afterwards.
void ScriptedBroker::reset() {
    for (BrokerCall &call : calls) {
        if (call.in != nullptr) {
            CMRelease(call.in);
        }
        if (call.path != nullptr) {
            CMRelease(call.path);
        }
    }
    for (CMPIInstance *instance : instances) {
        if (instance != nullptr) {
            CMRelease(instance);
        }
    }
    for (CMPIString *message : messages_) {
        CMRelease(message);
    }
    calls.clear();
    instances.clear();
    messages_.clear();
    methods.clear();
    enumerate = nullptr;
    associators = nullptr;
    refuse_path_of.clear();
}

// The caller owns the instance, or hands it to the broker by putting it in instances. The status
// is passed as the character pointer itself under CMPI_chars, whereas the state is passed by
// address.
CMPIInstance *ScriptedBroker::job(std::optional<std::string> status, CMPIUint16 state) {
    CMPIObjectPath *op = native_new_CMPIObjectPath("zav/cimv2", "ZAV_ConcreteJob", nullptr);
    CMPIInstance *instance = native_new_CMPIInstance(op, nullptr);
    CMRelease(op);
    if (status) {
        CMSetProperty(instance, "JobStatus", status->c_str(), CMPI_chars);
    }
    CMSetProperty(instance, "JobState", &state, CMPI_uint16);
    return instance;
}

CMPIInstance *ScriptedBroker::with_key(const char *ns, const char *class_name, const char *key,
                                       const char *value) {
    CMPIObjectPath *op = native_new_CMPIObjectPath(ns, class_name, nullptr);
    // The key goes onto the path before the instance is made from it, since the path is released
    // straight afterwards.
    CMAddKey(op, key, value, CMPI_chars);
    CMPIInstance *instance = native_new_CMPIInstance(op, nullptr);
    CMRelease(op);
    return instance;
}

// The result is a copied string, so it stays valid after the arguments are released. A missing
// argument and an empty one look the same to the test.
std::string text_arg(const CMPIArgs *args, const char *name) {
    if (args == nullptr) {
        return "";
    }
    const char *chars = xcu::chars_of(CMGetArg(args, name, nullptr));
    return chars != nullptr ? chars : "";
}

// Follows the same rule as text_arg: a null path or a key without text gives "".
std::string text_key(const CMPIObjectPath *path, const char *name) {
    if (path == nullptr) {
        return "";
    }
    const char *chars = xcu::chars_of(CMGetKey(path, name, nullptr));
    return chars != nullptr ? chars : "";
}

}  // namespace xcu::test
