/*
 * Matches text against wildcard patterns in two steps: compile turns a pattern into tokens, and
 * matches runs the tokens over the text. Matching leaves the compiled pattern unchanged, so one
 * Glob serves many texts.
 */
#include "config/glob.h"

#include <utility>

namespace qn::config {

Glob::Glob(std::string pattern, GlobStyle style, std::vector<Token> tokens)
    : pattern_(std::move(pattern)), style_(style), tokens_(std::move(tokens)) {}

base::Result<Glob> Glob::compile(std::string_view pattern, GlobStyle style) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 == pattern.size()) {
                return base::fail("glob pattern `" + std::string(pattern) + "` ends with a lone \"\\\"");
            }
            // Steps over the quoted character as well, so "\*" becomes a literal star and does not
            // reach the wildcard branches.
            tokens.push_back({Kind::literal, pattern[++i]});
        } else if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            // Swallows the rest of the stars, so "***" gives the same single token as "**".
            while (i + 1 < pattern.size() && pattern[i + 1] == '*') {
                ++i;
            }
            tokens.push_back({Kind::deep_run, '\0'});
        } else if (c == '*') {
            tokens.push_back({style == GlobStyle::path ? Kind::run : Kind::deep_run, '\0'});
        } else if (c == '?') {
            tokens.push_back({Kind::one, '\0'});
        } else {
            tokens.push_back({Kind::literal, c});
        }
    }
    return Glob(std::string(pattern), style, std::move(tokens));
}

bool Glob::matches(std::string_view text) const {
    // reach[j]: the tokens so far can consume exactly text[0, j).
    const bool segments = style_ == GlobStyle::path;
    // Tracking all reachable positions at once avoids backtracking. In path style, "a*" on "ab/c"
    // goes from {0} to {1} after "a", then to {1, 2}, stopping at "/"; position 4 is not reached,
    // so it fails. "a**" reaches {1, 2, 3, 4} and matches.
    std::string reach(text.size() + 1, '\0');
    reach.front() = 1;
    for (const Token& token : tokens_) {
        std::string next(text.size() + 1, '\0');
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (!reach[j]) {
                continue;
            }
            switch (token.kind) {
                case Kind::literal:
                    if (j < text.size() && text[j] == token.c) {
                        next[j + 1] = 1;
                    }
                    break;
                case Kind::one:
                    if (j < text.size() && !(segments && text[j] == '/')) {
                        next[j + 1] = 1;
                    }
                    break;
                case Kind::run:
                case Kind::deep_run: {
                    const bool deep = token.kind == Kind::deep_run;
                    // A run may be empty, so the position it starts from stays reachable.
                    next[j] = 1;
                    for (std::size_t k = j; k < text.size() && (deep || text[k] != '/'); ++k) {
                        next[k + 1] = 1;
                    }
                    break;
                }
            }
        }
        reach = std::move(next);
    }
    // Only the end position counts: a pattern that fits just the beginning of the text is no
    // match.
    return reach.back() != 0;
}

}  // namespace qn::config
