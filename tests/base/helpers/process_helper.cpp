// qn_process_helper <end>
//
// Starts `sleep 300` and `sh -c "sleep 300 & wait"` through the runner (tied),
// or with <end> "detached" one untied `sleep 300`, prints "groups" and their
// process group ids on one line, then reads standard input. On a line it ends
// as <end> says: "exit" returns from main with the children running, "abort"
// crashes; "kill" and "detached" wait to be killed.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/process.h"

namespace {

qn::base::ProcessSpec sleeper(std::vector<std::string> argv, bool tied) {
    qn::base::ProcessSpec spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.out = qn::base::OutputMode::discard();
    spec.err = qn::base::OutputMode::discard();
    spec.tied = tied;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qn_process_helper exit|abort|kill|detached\n");
        return 2;
    }
    const std::string end = argv[1];
    std::vector<qn::base::ProcessSpec> specs;
    if (end == "detached") {
        specs.push_back(sleeper({"sleep", "300"}, false));
    } else {
        specs.push_back(sleeper({"sleep", "300"}, true));
        specs.push_back(sleeper({"sh", "-c", "sleep 300 & wait"}, true));
    }
    std::string line = "groups";
    for (const auto& spec : specs) {
        auto child = qn::base::Child::spawn(spec);
        if (!child) {
            std::fprintf(stderr, "%s\n", child.error().message.c_str());
            return 1;
        }
        line += " " + std::to_string(child->pid());
        // Leaked on purpose: a destructor would kill the child, and the point
        // is what happens when the program ends without cleaning up.
        new qn::base::Child(std::move(*child));
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);

    std::string request;
    std::getline(std::cin, request);
    if (end == "exit") {
        return 0;
    }
    if (end == "abort") {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::abort();
    }
    for (;;) {
        std::getline(std::cin, request);
        if (!std::cin) {
            std::cin.clear();
            pause();
        }
    }
}
