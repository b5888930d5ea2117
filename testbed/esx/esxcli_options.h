// Command options in the forms esxcli accepts: "-v NAME", "--vswitch-name NAME"
// and "--vswitch-name=NAME".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace xcu::testbed::esx {

struct OptionRule {
    char short_name;
    std::string long_name;
    bool required;
};

class Options {
   public:
    // Throws CommandError for an unknown option, a missing value or a
    // missing required option; `usage` is the command's usage text.
    Options(const std::vector<std::string> &args, const std::vector<OptionRule> &rules,
            const std::string &usage);

    bool has(const std::string &long_name) const { return values_.count(long_name) != 0; }
    // The value, or an empty text when the option was not given.
    std::string get(const std::string &long_name) const;

   private:
    std::map<std::string, std::string> values_;
};

}  // namespace xcu::testbed::esx
