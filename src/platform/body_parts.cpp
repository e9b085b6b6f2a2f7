#include "platform/body_parts.h"

#include <charconv>
#include <utility>

namespace qn::platform {

namespace {

std::optional<std::size_t> number(std::string_view text) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

constexpr std::string_view broken_set = "a part of the call's body came twice or does not belong to it";

}  // namespace

std::optional<BodyPart> BodyPart::parse(std::string_view header) {
    const std::size_t b = header.rfind(';');
    const std::size_t a = b == std::string_view::npos || b == 0 ? std::string_view::npos : header.rfind(';', b - 1);
    if (a == std::string_view::npos || a == 0) return std::nullopt;
    auto index = number(header.substr(a + 1, b - a - 1));
    auto count = number(header.substr(b + 1));
    if (!index || !count || *index >= *count || *count > most_parts) return std::nullopt;
    return BodyPart{std::string(header.substr(0, a)), *index, *count};
}

base::Result<std::optional<std::string>> BodyAssembly::add(const BodyPart& part, std::string bytes,
                                                           Clock::time_point now) {
    std::erase_if(open_, [&](const auto& entry) { return now - entry.second.last > idle_limit; });
    if (part.count == 1) return std::optional<std::string>(std::move(bytes));
    auto it = open_.find(part.call);
    if (it == open_.end()) {
        if (open_.size() >= most_open) return base::fail("too many calls send their bodies in parts at once");
        it = open_.emplace(part.call, Open{std::vector<std::optional<std::string>>(part.count), 0, now}).first;
    }
    Open& open = it->second;
    if (open.parts.size() != part.count || open.parts[part.index]) {
        open_.erase(it);
        return base::fail(std::string(broken_set));
    }
    open.parts[part.index] = std::move(bytes);
    open.last = now;
    if (++open.received < part.count) return std::optional<std::string>{};
    std::size_t total = 0;
    for (const auto& piece : open.parts) total += piece->size();
    std::string whole;
    whole.reserve(total);
    for (const auto& piece : open.parts) whole += *piece;
    open_.erase(it);
    return std::optional<std::string>(std::move(whole));
}

}  // namespace qn::platform
