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

#include "plan.h"
#include "xcu/c_guard.h"
#include "xcu/json_text.h"

namespace {

using xcu::json_string;
using xcu::plan::Plan;
using xcu::plan::PlannedPackage;

constexpr int kUsageStatus = 2;

void usage() { std::fprintf(stderr, "usage: xcuplan [--json] URI-LIST\n"); }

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

void print_text(const Plan &plan) {
    std::printf("Installation plan of %zu packages, in the order of installation:\n",
                plan.packages.size());
    int order = 0;
    for (const PlannedPackage &p : plan.packages) {
        std::printf("%d. package %d: %s \"%s\"\n", ++order, p.index + 1,
                    p.id.empty() ? "(no identification code)" : p.id.c_str(), p.name.c_str());
        std::printf("   descriptor:    %s\n", p.descriptor.c_str());
        std::printf("   category:      %s (type %s)\n", p.category.c_str(), p.type.c_str());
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

void print_json(const Plan &plan) {
    std::string out = "{\"packages\": [";
    int order = 0;
    for (const PlannedPackage &p : plan.packages) {
        out += order == 0 ? "\n" : ",\n";
        out += "  {\"order\": " + std::to_string(++order);
        out += ", \"index\": " + std::to_string(p.index);
        out += ", \"descriptor\": " + json_string(p.descriptor);
        out += ", \"identification_code\": " + json_string(p.id);
        out += ", \"name\": " + json_string(p.name);
        out += ", \"category\": " + json_string(p.category);
        out += ", \"type\": " + json_string(p.type);
        out += ", \"order_flag\": " + std::to_string(p.order_flag);
        out += ", \"flag_meaning\": " + json_string(xcu::plan::flag_meaning(p.order_flag));
        out += ", \"installer\": " + json_string(xcu::plan::installer_name(p.installer));
        out += std::string(", \"installer_in_provider\": ") +
               (p.installer_in_provider ? "true" : "false");
        out += ", \"prerequisites\": [";
        for (size_t j = 0; j < p.prerequisites.size(); ++j) {
            out += (j ? ", " : "") + std::string("{\"id\": ") + json_string(p.prerequisites[j].id) +
                   ", \"found\": " + (p.prerequisites[j].found ? "true" : "false") + "}";
        }
        out += "], \"payload\": " + json_string(p.payload);
        out += ", \"action\": " + json_string(xcu::plan::action_of(p)) + "}";
    }
    out += "],\n \"problems\": [";
    for (size_t i = 0; i < plan.problems.size(); ++i) {
        out += (i ? ", " : "") + json_string(plan.problems[i]);
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

int run(int argc, char **argv) {
    bool json = false;
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "--json") == 0) {
        json = true;
        ++next;
    }
    if (argc - next != 1) {
        usage();
        return kUsageStatus;
    }
    std::string refusal;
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
