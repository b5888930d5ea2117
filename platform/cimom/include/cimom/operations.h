// The CIM operations on instances, routed to the providers registered for the
// target class and namespace. Used by the CIM-XML front end and by the
// broker's up-calls alike. Results are collected in a native CMPIResult given
// by the caller.
//
// Routing: the provider of a class is the one registered for the class, or
// else for its nearest superclass that has one. A class that no provider
// serves answers with the instances its MOF declares ("instance of"), read
// only. Enumerations and queries cover
// the class and its subclasses, each provider called once, with the most
// general class it serves; instances that are not of the requested class are
// dropped. Association operations go to the association providers of the
// named association class and its subclasses, or of every association class
// of the namespace when none is named.
#pragma once

#include <cmpift.h>

#include <string>
#include <vector>

#include "cimom/class_repository.h"
#include "cimom/provider_manager.h"
#include "cimom/registry.h"

namespace xcu::cimom {

class Operations {
   public:
    Operations(const ClassRepository &repo, const ProviderRegistry &registry,
               ProviderManager &providers, const CMPIBroker *broker);

    // True when the namespace has classes or registrations.
    bool known_namespace(const std::string &ns) const;
    // True when the class is in the repository or registered in the namespace.
    bool known_class(const std::string &ns, const std::string &cls) const;

    CMPIStatus enumerate_instance_names(const CMPIContext *ctx, const CMPIObjectPath *cop,
                                        const CMPIResult *out);
    CMPIStatus enumerate_instances(const CMPIContext *ctx, const CMPIObjectPath *cop,
                                   const char **props, const CMPIResult *out);
    CMPIStatus get_instance(const CMPIContext *ctx, const CMPIObjectPath *op, const char **props,
                            const CMPIResult *out);
    CMPIStatus create_instance(const CMPIContext *ctx, const CMPIObjectPath *op,
                               const CMPIInstance *inst, const CMPIResult *out);
    CMPIStatus modify_instance(const CMPIContext *ctx, const CMPIObjectPath *op,
                               const CMPIInstance *inst, const char **props);
    CMPIStatus delete_instance(const CMPIContext *ctx, const CMPIObjectPath *op);
    // WQL/CQL "SELECT * | p1, p2 FROM class [WHERE p = literal [AND ...]]",
    // evaluated here over the class's enumeration.
    CMPIStatus exec_query(const CMPIContext *ctx, const CMPIObjectPath *nsPath, const char *query,
                          const char *lang, const CMPIResult *out);
    CMPIStatus associators(const CMPIContext *ctx, const CMPIObjectPath *op,
                           const char *assoc_class, const char *result_class, const char *role,
                           const char *result_role, const char **props, const CMPIResult *out);
    CMPIStatus associator_names(const CMPIContext *ctx, const CMPIObjectPath *op,
                                const char *assoc_class, const char *result_class, const char *role,
                                const char *result_role, const CMPIResult *out);
    CMPIStatus references(const CMPIContext *ctx, const CMPIObjectPath *op,
                          const char *result_class, const char *role, const char **props,
                          const CMPIResult *out);
    CMPIStatus reference_names(const CMPIContext *ctx, const CMPIObjectPath *op,
                               const char *result_class, const char *role, const CMPIResult *out);
    // The return value goes to out with returnData; out arguments to outArgs.
    CMPIStatus invoke_method(const CMPIContext *ctx, const CMPIObjectPath *op, const char *method,
                             const CMPIArgs *in, CMPIArgs *outArgs, const CMPIResult *out);

    const ClassRepository &repository() const { return repo_; }

   private:
    struct Target {
        const Registration *reg;
        std::string cls;
    };
    const Registration *provider_for(const std::string &ns, const std::string &cls,
                                     ProviderKind kind) const;
    std::vector<Target> enumeration_targets(const std::string &ns, const std::string &cls) const;
    std::vector<Target> association_targets(const std::string &ns, const char *assoc_class) const;
    // The MOF instances of cls and its subclasses that no provider serves.
    std::vector<native::Owned<CMPIInstance>> static_instances(const std::string &ns,
                                                              const std::string &cls) const;
    CMPIStatus check_target(const std::string &ns, const std::string &cls) const;
    // CMPI_RC_ERR_NOT_FOUND when op names a key its class does not declare.
    CMPIStatus check_keys(const std::string &ns, const std::string &cls,
                          const CMPIObjectPath *op) const;
    CMPIStatus error(CMPIrc rc, const std::string &text) const;
    Lease lease(const Registration &reg, ProviderKind kind, const std::string &ns, CMPIStatus &st);
    CMPIObjectPath *class_path(const std::string &ns, const std::string &cls) const;

    const ClassRepository &repo_;
    const ProviderRegistry &registry_;
    ProviderManager &providers_;
    const CMPIBroker *broker_;
};

// Namespace and class name of a path (empty strings for null).
std::string path_namespace(const CMPIObjectPath *op);
std::string path_class(const CMPIObjectPath *op);

}  // namespace xcu::cimom
