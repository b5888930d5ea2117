// Provider registrations, in the registration file format of the staging tree:
//
//   [ClassName]
//      provider: ProviderName        name of the factories: <name>_Create_<type>MI
//      location: library             lib<library>.so in a provider folder, or a path with '/'
//      type: instance method association
//      group: anything               (read, not used: every provider runs in the server process)
//      namespace: ns1 ns2 ...
//
// Lines starting with '#' and blank lines are ignored. The tables are filled
// before the server serves and only read afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimom {

enum ProviderKind : unsigned {
    kInstanceProvider = 1,
    kMethodProvider = 2,
    kAssociationProvider = 4,
};

struct Registration {
    std::string class_name;
    std::string provider;
    std::string location;
    unsigned kinds = 0;
    std::vector<std::string> namespaces;
    std::string source;  // file and line, for messages
};

class ProviderRegistry {
   public:
    // Adds the entries of one registration text; returns one message per
    // entry or line that was refused.
    std::vector<std::string> add_text(std::string_view text, const std::string &source);
    // A file, or every *.reg file of a folder.
    std::vector<std::string> add_path(const std::filesystem::path &path);

    // The registration for class and namespace serving the kind, or null.
    const Registration *find(std::string_view ns, std::string_view class_name,
                             ProviderKind kind) const;
    // Every registration that serves the kind in the namespace.
    std::vector<const Registration *> all_in(std::string_view ns, ProviderKind kind) const;
    // Every namespace any registration names.
    std::vector<std::string> namespaces() const;
    const std::vector<Registration> &entries() const { return entries_; }

   private:
    std::vector<Registration> entries_;
};

}  // namespace xcu::cimom
