#pragma once
// A body too large for one request comes in parts, one request each, so that
// neither process holds its main thread for the whole of it: each part names
// its call, its place and the number of parts ("qn-part: ID;INDEX;COUNT").
// A body sent while it is still being made gives "*" for the count until
// its last part, which names it; a count of 0 abandons the call. Parts may
// arrive in any order; the one that completes the set completes the body
// (each byte copied once, into its place) and the call goes on with it. An
// assembly left unfinished is dropped after a minute.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::platform {

struct BodyPart {
    static constexpr std::size_t most_parts = 1 << 16;
    std::string call;
    std::size_t index = 0;
    // 0 while the body is still being made, unless `abandon`.
    std::size_t count = 0;
    bool abandon = false;
    // None unless the header reads ID;INDEX;COUNT with INDEX < COUNT <= most_parts,
    // ID;INDEX;* with INDEX < most_parts, or ID;INDEX;0 (the abandon).
    static std::optional<BodyPart> parse(std::string_view header);
};

class BodyAssembly {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t most_open = 8;
    static constexpr std::chrono::seconds idle_limit{60};

    // Adds one part: the whole body when it completed the set, none while
    // parts are still to come. A part given twice, or one whose count
    // differs from its call's (or that lies beyond it), drops the call's
    // assembly; so does an abandon, which answers none.
    base::Result<std::optional<std::string>> add(const BodyPart& part, std::string bytes, Clock::time_point now);
    std::size_t open_calls() const { return open_.size(); }

private:
    struct Open {
        std::vector<std::optional<std::string>> parts;
        std::size_t count = 0;  // 0 until a part names it
        std::size_t received = 0;
        Clock::time_point last;
    };
    std::map<std::string, Open, std::less<>> open_;
};

}  // namespace qn::platform
