// The one way the product runs a shell command: a fixed command line built
// from the product's fixed paths and its own numbers (mkdir, cp, tar, rm of
// the schema importer). Nothing read from outside ever reaches it.
#pragma once

#include <string_view>

namespace xcu {

// Runs command through the shell. The result is the command's exit status
// (128 + the signal number when a signal ended it), or -1 when the shell
// could not be run. A command holding a character other than letters, digits,
// blanks and "/._-*" is not run and gives -1: such a character could only come
// from a value that is not the product's own.
int run_fixed_command(std::string_view command);

}  // namespace xcu
