#pragma once
// What the tests of outside engines share: the script a stand-in program
// reads from the file an environment variable names, the record it keeps of
// its starts and what it was asked, and waits on the processes it runs as.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"

namespace qn::testing {

// A process that still runs (an ended one that nobody reaped yet counts as ended).
inline bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls `check` until it holds or `bound` passes; a state wait, not a pause.
// The bound only catches a hang: a loaded machine may take seconds for what is quick.
template <class F>
bool eventually(F check, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

// The script every stand-in started while it lives follows (an empty one at
// first), and the record those stand-ins write.
class StandInScript {
public:
    StandInScript(std::string variable, std::filesystem::path script, std::filesystem::path record)
        : variable_(std::move(variable)), script_file(std::move(script)), record_file(std::move(record)) {
        ::setenv(variable_.c_str(), script_file.c_str(), 1);
        write(base::json::Value::object());
    }
    ~StandInScript() { ::unsetenv(variable_.c_str()); }
    StandInScript(const StandInScript&) = delete;
    StandInScript& operator=(const StandInScript&) = delete;

    // What the stand-ins started from now on do; their record goes to record_file.
    void write(base::json::Value members) const {
        members["record"] = record_file.string();
        std::ofstream(script_file, std::ios::binary | std::ios::trunc) << base::json::write(members);
    }

    // The record's lines of one event, in order.
    std::vector<base::json::Value> events(const std::string& kind) const {
        std::vector<base::json::Value> out;
        std::ifstream in(record_file);
        std::string line;
        while (std::getline(in, line)) {
            auto value = base::json::parse(line);
            if (value && (*value)["event"] == kind) out.push_back(std::move(*value));
        }
        return out;
    }

private:
    std::string variable_;

public:
    const std::filesystem::path script_file;
    const std::filesystem::path record_file;
};

}  // namespace qn::testing
