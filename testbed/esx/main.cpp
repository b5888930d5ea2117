// xcuesx: the hypervisor's network commands, simulated. Called as esxcli,
// esxcfg-nics, esxcfg-vmknic or esxcfg-vswitch (or as "xcuesx COMMAND ...").
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command_error.h"
#include "esxcfg_listings.h"
#include "esxcli.h"
#include "state_file.h"

namespace {

using xcu::testbed::esx::CommandError;

// An unset variable and an empty one give the same result.
std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// esxcfg-nics, esxcfg-vmknic and esxcfg-vswitch: only their listing, -l.
xcu::testbed::esx::Outcome run_esxcfg(const std::string &command, xcu::testbed::esx::State &s,
                                      const std::vector<std::string> &args) {
    if (args.size() != 1 || (args[0] != "-l" && args[0] != "--list")) {
        throw CommandError(command + ": only -l|--list is supported\nUsage: " + command + " -l");
    }
    if (command == "esxcfg-nics") {
        return {xcu::testbed::esx::list_nics(s), false, {}};
    }
    if (command == "esxcfg-vmknic") {
        return {xcu::testbed::esx::list_vmknics(s), false, {}};
    }
    // No test is needed for the last name, since run() lets no other command get this far.
    return {xcu::testbed::esx::list_vswitches(s), false, {}};
}

int run(std::string command, std::vector<std::string> args) {
    // This mode gets the state path as an argument, so it branches off before the environment is
    // read or the lock taken. The count of 4 includes the flag itself.
    if (command == "xcuesx" && !args.empty() && args.front() == "--dhcp-answer") {
        if (args.size() != 4) {
            throw CommandError("Usage: xcuesx --dhcp-answer STATE INTERFACE REQUEST");
        }
        return xcu::testbed::esx::answer_main(args[1], args[2], args[3]);
    }
    if (command == "xcuesx") {
        if (args.empty()) {
            throw CommandError(
                "Usage: xcuesx {esxcli|esxcfg-nics|esxcfg-vmknic|esxcfg-vswitch} ARGS...");
        }
        // Shifts the words by one, so "xcuesx esxcli network" continues just as "esxcli network"
        // would.
        command = args.front();
        args.erase(args.begin());
    }
    const bool esxcli = command == "esxcli";
    if (!esxcli && command != "esxcfg-nics" && command != "esxcfg-vmknic" &&
        command != "esxcfg-vswitch") {
        throw CommandError("xcuesx: unknown command " + command);
    }
    const std::string state_env = env("XCU_ESX_STATE");
    if (state_env.empty()) {
        throw CommandError(command +
                           ": XCU_ESX_STATE is not set; it must name the simulator's state file");
    }
    // Absolute, because DHCP answers run from the root folder.
    const std::string state_path = std::filesystem::absolute(state_env).string();

    // With create set to true, open() either returns a state or throws, so the optional is used
    // below without a test.
    auto locked = xcu::testbed::esx::LockedState::open(state_path, true, env("XCU_SCENARIO"));
    std::string line = command;
    for (const std::string &a : args) {
        line += " " + a;
    }
    // Logged before the command runs and while the lock is held, so failed commands appear in the
    // log too.
    locked->append_beside("commands.log", line);

    xcu::testbed::esx::Outcome outcome;
    try {
        outcome = esxcli ? xcu::testbed::esx::run_esxcli(*locked, args, state_path)
                         : run_esxcfg(command, locked->state(), args);
    } catch (const CommandError &) {
        if (locked->unsaved()) {
            locked->commit();  // the fresh state is kept even when the command fails
        }
        throw;
    }
    // A listing changes nothing but still commits when it is the first command, so that the next
    // one finds the state in the file.
    if (outcome.changed || locked->unsaved()) {
        locked->commit();
    }
    locked.reset();  // unlock before anything waits on others

    // Started after the commit and the unlock, so that whoever opens the state file next can get
    // the lock and finds this command's changes.
    for (const xcu::testbed::esx::DhcpRequest &r : outcome.answers) {
        xcu::testbed::esx::start_answer(r);
    }
    // Printed last: if the commit throws, no output suggests that the command succeeded.
    std::cout << outcome.output << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The name the program was called by selects the command, so a link /bin/esxcli that points to
    // it runs as esxcli.
    const std::string command =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("xcuesx");
    try {
        return run(command, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const CommandError &e) {
        // These messages are complete and printed as they are, while other exceptions get the
        // command name in front. Both end with exit status 1.
        std::cerr << e.what() << "\n";
    } catch (const std::exception &e) {
        std::cerr << command << ": " << e.what() << "\n";
    }
    return 1;
}
