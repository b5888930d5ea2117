// xcuplan: shows what an InstallFromURI run would do with a package list,
// without installing anything.
//   xcuplan [--json] URI-LIST
// URI-LIST is the "|"-separated list InstallFromURI takes, of file://
// descriptors on this host. For each package, in the order of installation:
// its descriptor, order flag, chosen installer, prerequisites found or
// missing, and payload; then one line per problem. Exit status: 0 when every
// package would be installed, 1 when something needs attention, 2 for a bad
// command line or a list this preview does not read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plan.h"
#include "xcu/c_guard.h"
#include "xcu/json_text.h"

namespace {

using xcu::json_array;
using xcu::json_string;
using xcu::JsonObject;
using xcu::plan::Plan;
using xcu::plan::PlannedPackage;

// Shared by a wrong argument count and by a list that make_plan refuses; a plan that was made but
// has problems gives 1 instead.
constexpr int kUsageStatus = 2;

// Goes to stderr, so a script that reads the plan from stdout never takes this line for output.
void usage() { std::fprintf(stderr, "usage: xcuplan [--json] URI-LIST\n"); }

// Keeps the package's own order of prerequisites and marks each one, as in "A1 (found), B2
// (missing)". A package without prerequisites gives "none", so the line is never blank.
std::string prerequisites_text(const PlannedPackage &p) {
    if (p.prerequisites.empty()) {
        return "none";
    }
    std::string text;
    for (const auto &q : p.prerequisites) {
        text += (text.empty() ? "" : ", ") + q.id + (q.found ? " (found)" : " (missing)");
    }
    return text;
}

// Prints plan.packages as they stand; make_plan has already put them in the order of installation,
// so nothing is sorted here.
void print_text(const Plan &plan) {
    std::printf("Installation plan of %zu packages, in the order of installation:\n",
                plan.packages.size());
    int order = 0;
    for (const PlannedPackage &p : plan.packages) {
        // Two numbers are shown: the place in the installation and the place in the request. If
        // the second package of the list is installed first, its line starts "1. package 2:".
        // p.index counts from 0, hence the + 1.
        std::printf("%d. package %d: %s \"%s\"\n", ++order, p.index + 1,
                    p.id.empty() ? "(no identification code)" : p.id.c_str(), p.name.c_str());
        std::printf("   descriptor:    %s\n", p.descriptor.c_str());
        std::printf("   category:      %s (type %s)\n", p.category.c_str(), p.type.c_str());
        // flag_meaning returns a string_view, which %s can't take because it need not end in a
        // NUL. The temporary string supplies one and lives until the printf call is finished; the
        // installer name below is handled the same way.
        std::printf("   order flag:    %d (%s)\n", p.order_flag,
                    std::string(xcu::plan::flag_meaning(p.order_flag)).c_str());
        std::printf("   installer:     %s%s\n",
                    std::string(xcu::plan::installer_name(p.installer)).c_str(),
                    p.installer_in_provider ? "" : " (not in the provider)");
        std::printf("   prerequisites: %s\n", prerequisites_text(p).c_str());
        std::printf("   payload:       %s\n", p.payload.c_str());
        std::printf("   action:        %s\n", xcu::plan::action_of(p).c_str());
    }
    for (const std::string &line : plan.problems) {
        std::printf("problem: %s\n", line.c_str());
    }
}

// Carries the same packages and problems as the text form, but as one document, with each
// prerequisite as an object of its id and found flag.
void print_json(const Plan &plan) {
    std::vector<std::string> packages;
    for (const PlannedPackage &p : plan.packages) {
        std::vector<std::string> prerequisites;
        for (const auto &q : p.prerequisites) {
            prerequisites.push_back(JsonObject().text("id", q.id).flag("found", q.found).str());
        }
        // "order" is worked out before push_back adds the element: the first package sees a size
        // of 0 and gets 1. "index" stays counted from 0 here, unlike the package number in the
        // text form.
        packages.push_back(JsonObject()
                               .number("order", static_cast<long>(packages.size()) + 1)
                               .number("index", p.index)
                               .text("descriptor", p.descriptor)
                               .text("identification_code", p.id)
                               .text("name", p.name)
                               .text("category", p.category)
                               .text("type", p.type)
                               .number("order_flag", p.order_flag)
                               .text("flag_meaning", xcu::plan::flag_meaning(p.order_flag))
                               .text("installer", xcu::plan::installer_name(p.installer))
                               .flag("installer_in_provider", p.installer_in_provider)
                               .json("prerequisites", json_array(prerequisites))
                               .text("payload", p.payload)
                               .text("action", xcu::plan::action_of(p))
                               .str());
    }
    std::vector<std::string> problems;
    for (const std::string &line : plan.problems) {
        problems.push_back(json_string(line));
    }
    const std::string out = JsonObject()
                                .json("packages", json_array(packages, ",\n  "))
                                .json("problems", json_array(problems))
                                .str();
    std::printf("%s\n", out.c_str());
}

// --json is recognised only as the first argument. After it, or without it, exactly one argument
// must be left, the list itself.
int run(int argc, char **argv) {
    bool json = false;
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "--json") == 0) {
        json = true;
        ++next;
    }
    // Catches a missing list, as in "xcuplan --json" where argc is 2 and next is 2, as well as
    // extra arguments. The list has to arrive as one argument, so it needs quoting in a shell,
    // where "|" starts a pipe.
    if (argc - next != 1) {
        usage();
        return kUsageStatus;
    }
    std::string refusal;
    // No plan means that the list was refused, with the reason in refusal. Nothing has gone to
    // stdout by then.
    const auto plan = xcu::plan::make_plan(argv[next], refusal);
    if (!plan) {
        std::fprintf(stderr, "xcuplan: %s\n", refusal.c_str());
        return kUsageStatus;
    }
    if (json) {
        print_json(*plan);
    } else {
        print_text(*plan);
    }
    return plan->problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    return xcu::c_guard(kUsageStatus, [&] { return run(argc, argv); });
}
