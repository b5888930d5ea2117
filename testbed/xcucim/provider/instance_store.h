// The XCU's instances: the "instance of" declarations of the MOF trees the
// server was started with, typed by their classes and turned into CMPI
// objects through the broker. Loaded once, read by any number of threads.
#pragma once

#include <cmpift.h>

#include <string>
#include <vector>

#include "cimom/class_repository.h"

namespace xcu::testbed::xcucim {

class InstanceStore {
   public:
    // Loads every tree of the ':'-separated list (XCUCIM_MOF_ROOTS).
    explicit InstanceStore(const std::string &roots);

    const xcu::cimom::ClassRepository &repository() const { return repo_; }
    // The declarations of ns whose class is cls or derives from it (every one for an empty cls).
    std::vector<const xcu::cimom::MofInstance *> of_class(const std::string &ns,
                                                          const std::string &cls) const;

    // CMPI objects of one declaration (the caller releases them); null when a value does not fit
    // its type.
    CMPIObjectPath *path_of(const CMPIBroker *mb, const std::string &ns,
                            const xcu::cimom::MofInstance &inst) const;
    CMPIInstance *instance_of(const CMPIBroker *mb, const std::string &ns,
                              const xcu::cimom::MofInstance &inst) const;

    // The path a reference value names ("[ns:]Class.key=value,..."), in ns unless it names one.
    CMPIObjectPath *parse_path(const CMPIBroker *mb, const std::string &ns,
                               const std::string &text) const;

   private:
    xcu::cimom::ClassRepository repo_;
};

// A text that is the same for two paths of the same instance: class and keys, without case in
// names.
std::string path_identity(const CMPIObjectPath *op);

}  // namespace xcu::testbed::xcucim
