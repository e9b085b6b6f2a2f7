#pragma once
// Small glob patterns for window labels, opener URLs and paths: "*" any run
// of characters, "?" one character, "**" any run across "/", "\" quotes the
// next character.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::config {

enum class GlobStyle {
    text,  // "*" also crosses "/" (labels, URLs)
    path,  // "*" and "?" stay inside one path segment, "**" crosses
};

class Glob {
public:
    static base::Result<Glob> compile(std::string_view pattern, GlobStyle style);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    enum class Kind { literal, one, run, deep_run };
    struct Token {
        Kind kind;
        char c;
    };
    Glob(std::string pattern, GlobStyle style, std::vector<Token> tokens);

    std::string pattern_;
    GlobStyle style_;
    std::vector<Token> tokens_;
};

}  // namespace qn::config
