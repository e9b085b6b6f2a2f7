/*
 * Reads the header of one body part and gathers the parts of each call until the body is whole.
 * BodyPart::parse rejects indexes and counts out of range, and BodyAssembly::add relies on that
 * when it sizes its vector. The assemblies live in one map keyed by call, which add reads and
 * changes without a lock.
 */
#include "platform/body_parts.h"

#include <charconv>
#include <utility>

namespace qn::platform {

namespace {

// The whole text must be digits: "12x" stops early at the x and gives none, as do a sign, a space
// and an overflow.
std::optional<std::size_t> number(std::string_view text) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

constexpr std::string_view broken_set = "a part of the call's body came twice or does not belong to it";

}  // namespace

std::optional<BodyPart> BodyPart::parse(std::string_view header) {
    // The fields are cut from the right, so the call may itself hold semicolons: "a;b;2;5" is call
    // "a;b", index 2, count 5.
    const std::size_t b = header.rfind(';');
    const std::size_t a = b == std::string_view::npos || b == 0 ? std::string_view::npos : header.rfind(';', b - 1);
    if (a == std::string_view::npos || a == 0) return std::nullopt;
    auto index = number(header.substr(a + 1, b - a - 1));
    const std::string_view count_text = header.substr(b + 1);
    if (!index) return std::nullopt;
    std::string call(header.substr(0, a));
    if (count_text == "*") {
        if (*index >= most_parts) return std::nullopt;
        return BodyPart{std::move(call), *index, 0, false};
    }
    auto count = number(count_text);
    if (!count) return std::nullopt;
    if (*count == 0) return BodyPart{std::move(call), *index, 0, true};
    if (*index >= *count || *count > most_parts) return std::nullopt;
    return BodyPart{std::move(call), *index, *count, false};
}

base::Result<std::optional<std::string>> BodyAssembly::add(const BodyPart& part, std::string bytes,
                                                           Clock::time_point now) {
    // Stale assemblies go first, so they don't use up the most_open places. This runs only when a
    // part arrives.
    std::erase_if(open_, [&](const auto& entry) { return now - entry.second.last > idle_limit; });
    if (part.abandon) {
        open_.erase(part.call);
        return base::fail("the call's body was abandoned");
    }
    auto it = open_.find(part.call);
    // With an assembly already open for the call, a count of 1 goes on to the checks below and is
    // refused there.
    if (part.count == 1 && it == open_.end()) return std::optional<std::string>(std::move(bytes));
    if (it == open_.end()) {
        if (open_.size() >= most_open) return base::fail("too many calls send their bodies in parts at once");
        it = open_.emplace(part.call, Open{{}, 0, 0, now}).first;
    }
    Open& open = it->second;
    const bool counted = part.count != 0;
    // The second test catches a count named too late: after index 4 came under "*", a count of 3
    // cannot hold it.
    const bool broken = (counted && open.count != 0 && open.count != part.count) ||
                        (counted && open.parts.size() > part.count) ||
                        (!counted && open.count != 0 && part.index >= open.count) ||
                        (part.index < open.parts.size() && open.parts[part.index]);
    if (broken) {
        open_.erase(it);
        return base::fail(std::string(broken_set));
    }
    // A "*" part leaves a known count alone, so the part naming it may come before others.
    if (counted) open.count = part.count;
    if (open.parts.size() <= part.index) open.parts.resize(part.index + 1);
    open.parts[part.index] = std::move(bytes);
    open.last = now;
    // Every index is below the count and none came twice, so the count of parts is the set.
    if (++open.received < open.count || open.count == 0) return std::optional<std::string>{};
    // The set is complete here, so every slot holds a value and can be read unchecked.
    std::size_t total = 0;
    for (const auto& piece : open.parts) total += piece->size();
    std::string whole;
    whole.reserve(total);
    for (const auto& piece : open.parts) whole += *piece;
    open_.erase(it);
    return std::optional<std::string>(std::move(whole));
}

}  // namespace qn::platform
