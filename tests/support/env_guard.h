/*
 * Changes the process environment itself, and the destructor undoes it from the saved values, so a
 * guard must outlive the code that relies on its settings.
 */
#pragma once
// Sets or removes environment variables for one test and puts them back.
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace qn::testing {

class EnvGuard {
public:
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, std::optional<std::string> value) {
        // Just the first old value is saved: after setting A and then B, the destructor still
        // restores what stood before A.
        if (!saved_.contains(name)) {
            const char* old = ::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qn::testing
