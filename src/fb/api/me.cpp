/*
 * Reads the account record and its quotas from JSON and writes them back in two forms. Reading
 * goes through member tables, where an entry pairs a key with the function that fills its field.
 * Writing goes through one walk over the fields, shared by a writer that builds a tree and one
 * that prints text. The quota list feeds both directions, which keeps their keys the same.
 */
#include "fb/api/me.h"

#include <array>
#include <optional>
#include <utility>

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

// The index is a template argument because the table holds plain functions that receive no index.
// Each quota thus gets its own function: read_limit<0> fills video_bytes.
template <std::size_t K>
base::Result<void> read_limit(const Node& node, Limits& into) {
    return assign(into.*kLimitFields[K].second, api_read::opt_u64(node));
}

// Expands the indexes 0 to 7 into table entries in list order. The 8 here and in kLimits must grow
// together with kLimitFields, or an added quota would be written but not read.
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

// Wraps the value as a node, so both kinds of input are read by the same table.
base::Result<Limits> de_limits(const json::Value& value) { return de_limits(api_read::as_node(value)); }

base::Result<Me> de_me(const Node& node) { return store_io::read_record(node, kMe, "struct Me"); }

base::Result<Me> de_me(const json::Value& value) { return de_me(api_read::as_node(value)); }

namespace {

// The writer's one walk over the fields, in declared order, for both the
// tree that goes to the interface and the store's field-by-field text.
template <class Out>
void walk_limits(Out& out, const Limits& limits) {
    for (const auto& [key, field] : kLimitFields) out.field(key, limits.*field);
}

// Fixes the key order for both outputs. The quotas go in through a callback, which lets the writer
// open and close the nested object around them.
template <class Out>
void walk_me(Out& out, const Me& me) {
    out.field("code", me.code);
    out.field("name", me.name);
    out.field("email", me.email);
    out.field("requests_enabled", me.requests_enabled);
    out.field("folder_hint", me.folder_hint);
    out.object("limits", [&] { walk_limits(out, me.limits); });
    out.field("server_time", me.server_time);
}

// Builds the tree in memory. The pointer marks the object being filled; object() moves it to a
// nested one while the callback runs, so the same field() calls land at the right depth.
class TreeOut {
public:
    explicit TreeOut(json::Record& into) : at_(&into) {}

    template <class T>
    void field(const char* key, const T& value) {
        (*at_)[key] = value;
    }
    // Chosen over the general overload for optionals. An empty one is written as null instead of
    // being left out, so an unset per_day still appears as "per_day": null.
    template <class T>
    void field(const char* key, const std::optional<T>& value) {
        (*at_)[key] = value ? json::Record(*value) : json::Record(nullptr);
    }
    template <class Fill>
    void object(const char* key, Fill fill) {
        json::Record inner = json::Record::object();
        json::Record* outer = std::exchange(at_, &inner);
        fill();
        // Must come before the assignment below: with the pointer still on `inner`, the nested
        // object would be stored into itself and not into its parent.
        at_ = outer;
        (*at_)[key] = std::move(inner);
    }

private:
    json::Record* at_;
};

// Prints members straight to the output in call order, so the key, opening brace, content and
// closing brace must follow one another exactly. Optionals are passed on to the printer as they
// are.
class TextOut {
public:
    explicit TextOut(store_io::PrettyOut& out) : out_(out) {}

    template <class T>
    void field(const char* key, const T& value) {
        out_.member(key, value);
    }
    template <class Fill>
    void object(const char* key, Fill fill) {
        out_.key(key);
        out_.open('{');
        fill();
        out_.close('}');
    }

private:
    store_io::PrettyOut& out_;
};

}  // namespace

json::Record ser_limits(const Limits& limits) {
    json::Record out = json::Record::object();
    TreeOut tree(out);
    walk_limits(tree, limits);
    return out;
}

json::Record ser_me(const Me& me) {
    json::Record out = json::Record::object();
    TreeOut tree(out);
    walk_me(tree, me);
    return out;
}

// Changes the record into a Value by way of its JSON text. Should that text fail to parse, the
// result is an empty object and not an error.
json::Value me_json(const Me& me) { return json::parse(json::write(ser_me(me))).value_or(json::Value::object()); }

void write_me(store_io::PrettyOut& out, const Me& me) {
    // The outer braces are written here because the walk emits members only.
    TextOut text(out);
    out.open('{');
    walk_me(text, me);
    out.close('}');
}

}  // namespace qn::fb
