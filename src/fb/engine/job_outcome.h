#pragma once
// What one turn of a queued upload or download tells the engine pass:
// finished, try again in a later pass, or stuck until the user acts.
#include <string>

namespace qn::fb {

struct JobOutcome {
    enum class Kind { done, later, stuck };
    Kind kind = Kind::done;
    std::string code;  // the error's code; empty for done

    static JobOutcome done() { return {}; }
    static JobOutcome later(std::string code) { return {Kind::later, std::move(code)}; }
    static JobOutcome stuck(std::string code) { return {Kind::stuck, std::move(code)}; }
    bool operator==(const JobOutcome&) const = default;
};

}  // namespace qn::fb
