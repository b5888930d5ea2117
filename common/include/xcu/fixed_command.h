// The one way the product runs a shell command: a fixed command line built
// from the product's fixed paths and its own numbers (mkdir, cp, tar, rm of
// the schema importer), or the hypervisor's commands of the network service
// with values checked against their shapes. Nothing read from outside ever
// reaches it unchecked. Every command is bounded: one still running at the
// bound is killed with everything it started, and counts as failed.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace xcu {

// How a command ended.
struct CommandEnd {
    bool started = false;  // the shell could be run
    bool overran = false;  // still running at the bound, so killed
    int status = -1;       // exit status, 128 + the signal number when a signal
                           // ended it; -1 when it did not end by itself
};

// Takes the command's standard output, piece by piece as it comes.
using CommandOutput = std::function<void(std::string_view piece)>;

// The bound of every command: command_timeout_seconds of the settings file,
// read once per process.
std::chrono::milliseconds command_bound();

// Runs command through /bin/sh -c in a process group of its own, with an
// empty standard input, for at most bound. Its standard output goes to output
// (null: to the caller's standard output). A command that is still running at
// the bound, or that keeps its output open that long, is killed with its whole
// group.
CommandEnd run_shell_command(const char *command, std::chrono::milliseconds bound,
                             const CommandOutput *output);

// Runs a fixed command (command_bound()). The result is the command's exit
// status (128 + the signal number when a signal ended it), or -1 when the
// shell could not be run or the command overran. A command holding a
// character other than letters, digits, blanks and "/._-*" is not run and
// gives -1: such a character could only come from a value that is not the
// product's own.
int run_fixed_command(std::string_view command);

}  // namespace xcu
