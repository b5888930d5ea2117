// A broker for the provider's unit tests: native objects from its factories,
// and up-calls answered by the test's script, every call recorded.
#pragma once

#include <cmpidt.h>
#include <cmpift.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xcu::test {

struct BrokerCall {
    std::string ns;
    std::string class_name;
    std::string method;              // "getInstance", "enumerateInstances" or the method invoked
    CMPIArgs *in = nullptr;          // a copy of the in arguments, owned by the broker
    CMPIObjectPath *path = nullptr;  // a copy of the path, owned by the broker
};

// The answer of one invokeMethod.
struct MethodAnswer {
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    std::optional<CMPIUint32> return_value;
    std::function<void(CMPIArgs *out)> fill_out;
};

class ScriptedBroker {
   public:
    ScriptedBroker();
    ~ScriptedBroker();
    ScriptedBroker(const ScriptedBroker &) = delete;
    ScriptedBroker &operator=(const ScriptedBroker &) = delete;

    CMPIBroker *broker() { return &broker_; }
    // Forgets the script and the calls recorded.
    void reset();

    // Answers of invokeMethod, in turn; none left: CMPI_RC_ERR_NOT_SUPPORTED.
    std::deque<MethodAnswer> methods;
    // Instances getInstance returns in turn (null: not found); none left: not found.
    std::deque<CMPIInstance *> instances;
    // Instances of each enumerateInstances, by class name (kept for every call).
    std::function<std::vector<CMPIInstance *>(const std::string &class_name)> enumerate;
    // Instances associators returns for an association class and the path it
    // starts from (none: a null enumeration); unset: a null enumeration.
    std::function<std::optional<std::vector<CMPIInstance *>>(const std::string &assoc_class,
                                                             const CMPIObjectPath *from)>
        associators;
    // newObjectPath fails for this class.
    std::string refuse_path_of;

    std::vector<BrokerCall> calls;

    // A job instance with JobStatus (none: not set) and JobState.
    static CMPIInstance *job(std::optional<std::string> status, CMPIUint16 state);
    // An instance of class in ns whose path has the given key.
    static CMPIInstance *with_key(const char *ns, const char *class_name, const char *key,
                                  const char *value);

   private:
    static ScriptedBroker *of(const CMPIBroker *mb);
    CMPIBroker broker_{};
    CMPIBrokerFT bft_{};
    CMPIBrokerEncFT eft_{};
    std::vector<CMPIString *> messages_;
};

// Text of an argument or key (CMPI_string); "" when missing.
std::string text_arg(const CMPIArgs *args, const char *name);
std::string text_key(const CMPIObjectPath *path, const char *name);

}  // namespace xcu::test
