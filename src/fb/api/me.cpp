#include "fb/api/me.h"

#include <array>

#include "fb/api/record_read.h"

namespace qn::fb {

namespace json = base::json;
using api_read::assign;
using store_io::Member;
using store_io::Node;

namespace {

using LimitField = std::optional<std::uint64_t> Limits::*;

// The eight quotas in declared order; the reader and the writer walk the same list.
constexpr std::array<std::pair<const char*, LimitField>, 8> kLimitFields{{
    {"video_bytes", &Limits::video_bytes},
    {"answer_bytes", &Limits::answer_bytes},
    {"image_bytes", &Limits::image_bytes},
    {"images_max", &Limits::images_max},
    {"per_day", &Limits::per_day},
    {"video_bytes_high", &Limits::video_bytes_high},
    {"keep_days", &Limits::keep_days},
    {"keep_days_high", &Limits::keep_days_high},
}};

template <std::size_t K>
base::Result<void> read_limit(const Node& node, Limits& into) {
    return assign(into.*kLimitFields[K].second, api_read::opt_u64(node));
}

template <std::size_t... K>
constexpr std::array<Member<Limits>, 8> limit_members(std::index_sequence<K...>) {
    return {{Member<Limits>{kLimitFields[K].first, false, &read_limit<K>}...}};
}

constexpr auto kLimits = limit_members(std::make_index_sequence<8>{});

constexpr std::array<Member<Me>, 7> kMe{{
    {"code", false, [](const Node& n, Me& m) { return assign(m.code, store_io::text(n)); }},
    {"name", false, [](const Node& n, Me& m) { return assign(m.name, store_io::text(n)); }},
    {"email", false, [](const Node& n, Me& m) { return assign(m.email, store_io::opt_text(n)); }},
    {"requests_enabled", false, [](const Node& n, Me& m) { return assign(m.requests_enabled, store_io::boolean(n)); }},
    {"folder_hint", false, [](const Node& n, Me& m) { return assign(m.folder_hint, store_io::opt_text(n)); }},
    {"limits", false, [](const Node& n, Me& m) { return assign(m.limits, de_limits(n)); }},
    {"server_time", false, [](const Node& n, Me& m) { return assign(m.server_time, store_io::i64(n)); }},
}};

}  // namespace

base::Result<Limits> de_limits(const Node& node) { return store_io::read_record(node, kLimits, "struct Limits"); }

base::Result<Limits> de_limits(const json::Value& value) { return de_limits(api_read::as_node(value)); }

base::Result<Me> de_me(const Node& node) { return store_io::read_record(node, kMe, "struct Me"); }

base::Result<Me> de_me(const json::Value& value) { return de_me(api_read::as_node(value)); }

json::Record ser_limits(const Limits& limits) {
    json::Record out = json::Record::object();
    for (const auto& [key, field] : kLimitFields) {
        const auto& limit = limits.*field;
        out[key] = limit ? json::Record(*limit) : json::Record(nullptr);
    }
    return out;
}

json::Record ser_me(const Me& me) {
    auto opt_text = [](const std::optional<std::string>& text) { return text ? json::Record(*text) : json::Record(nullptr); };
    json::Record out = json::Record::object();
    out["code"] = me.code;
    out["name"] = me.name;
    out["email"] = opt_text(me.email);
    out["requests_enabled"] = me.requests_enabled;
    out["folder_hint"] = opt_text(me.folder_hint);
    out["limits"] = ser_limits(me.limits);
    out["server_time"] = me.server_time;
    return out;
}

}  // namespace qn::fb
