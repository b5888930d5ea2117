#include "xcu/fixed_command.h"

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace xcu {

namespace {

bool fixed_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '/' || c == '.' || c == '_' || c == '-' || c == '*';
}

}  // namespace

int run_fixed_command(std::string_view command) {
    if (command.empty()) {
        return -1;
    }
    for (const char c : command) {
        if (!fixed_character(c)) {
            return -1;
        }
    }
    const std::string line(command);
    const int status = std::system(line.c_str());
    if (status == -1) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace xcu
