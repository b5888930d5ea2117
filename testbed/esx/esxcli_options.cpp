/*
 * Turns the words after an esxcli command path into values stored under their long option names.
 * The constructor does all the parsing and checking and throws on the first problem, so a handler
 * that gets past it can rely on its required options being there. Each option takes a value; there
 * are no bare flags.
 */
#include "esxcli_options.h"

#include "command_error.h"

namespace xcu::testbed::esx {

namespace {

std::string option_name(const OptionRule &s) {
    return std::string("-") + s.short_name + "|--" + s.long_name;
}

}  // namespace

Options::Options(const std::vector<std::string> &args, const std::vector<OptionRule> &rules,
                 const std::string &usage) {
    auto fail = [&](const std::string &what) {
        throw CommandError("Error: " + what + "\n\n" + usage);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const OptionRule *rule = nullptr;
        std::string value;
        bool inline_value = false;
        if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
            for (const OptionRule &s : rules) {
                if (s.short_name == arg[1]) {
                    rule = &s;
                }
            }
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            size_t eq = arg.find('=');
            // For "--type=dhcp" the sign is at position 6, so the name is the 4 characters from
            // position 2 and the value is "dhcp".
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            for (const OptionRule &s : rules) {
                if (s.long_name == name) {
                    rule = &s;
                }
            }
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                inline_value = true;
            }
        }
        if (!rule) {
            fail("Invalid option " + arg);
        }
        // "--type=" counts as an empty inline value and does not take the next word. In the other
        // forms the next word is the value, whatever it looks like.
        if (!inline_value) {
            if (i + 1 >= args.size()) {
                fail("Missing value for option " + option_name(*rule));
            }
            value = args[++i];
        }
        // Short and long forms share one key, so if an option is repeated the last value wins.
        values_[rule->long_name] = value;
    }
    for (const OptionRule &s : rules) {
        if (s.required && !has(s.long_name)) {
            fail("Missing required parameter " + option_name(s));
        }
    }
}

std::string Options::get(const std::string &long_name) const {
    auto it = values_.find(long_name);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace xcu::testbed::esx
