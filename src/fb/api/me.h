#pragma once
// The user's own profile on the review service and the quotas that come with
// it: read from the replies of "/v1/fb/me" and from the cache's "me", and
// written back in the same form.
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace qn::fb {

namespace store_io {
class PrettyOut;
}

// Every quota is optional: absent means the service set none, and the
// checks that use one apply it only when present.
struct Limits {
    std::optional<std::uint64_t> video_bytes;
    std::optional<std::uint64_t> answer_bytes;
    std::optional<std::uint64_t> image_bytes;
    std::optional<std::uint64_t> images_max;
    std::optional<std::uint64_t> per_day;
    std::optional<std::uint64_t> video_bytes_high;
    std::optional<std::uint64_t> keep_days;
    std::optional<std::uint64_t> keep_days_high;

    bool operator==(const Limits&) const = default;
};

struct Me {
    std::string code;  // the user's own share code
    std::string name;
    std::optional<std::string> email;
    bool requests_enabled = false;
    std::optional<std::string> folder_hint;  // passed through unchanged
    Limits limits;
    std::int64_t server_time = 0;  // the service's clock at the reply, passed through

    bool operator==(const Me&) const = default;
};

// An object (members by name, unknown ones skipped) or an array of the
// fields in order; anything else, a wrong type, null where the field takes
// none, or an integer out of range fails the whole record with the JSON
// reader's text. The ordered overloads read the store's tree, where a
// member given twice is refused.
base::Result<Me> de_me(const base::json::Value& value);
base::Result<Me> de_me(const base::json::Record& node);
base::Result<Limits> de_limits(const base::json::Value& value);
base::Result<Limits> de_limits(const base::json::Record& node);

// Every field always written, in declared order; an absent one as null.
base::json::Record ser_me(const Me& me);
base::json::Record ser_limits(const Limits& limits);
// The same profile as a plain JSON value, as the cache and the page take it.
base::json::Value me_json(const Me& me);
// The same object in the store's indented layout, at the writer's current
// place (the cache's "me").
void write_me(store_io::PrettyOut& out, const Me& me);

}  // namespace qn::fb
