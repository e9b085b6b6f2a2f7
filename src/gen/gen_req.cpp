/*
 * Turns the page's JSON into a request and a result back into JSON. Reading is driven by a table
 * that pairs a key with a reader bound to a field of the request; the loop looks up the key, runs
 * its reader and stops at the first error. The table's order, not that of the JSON, thus decides
 * which error is reported: with no provider and a bad width, the answer is about the provider.
 */
#include "gen/gen_req.h"

#include <array>
#include <functional>
#include <string_view>

namespace qn::gen {

namespace json = base::json;

namespace {

using MemberRead = std::function<base::Result<void>(const json::Value&)>;

struct Member {
    std::string_view key;
    bool required;
    MemberRead read;
};

// The reader keeps a reference to the slot, so it must not outlive the object that holds it. A
// refused value leaves the slot untouched.
template <class T, class Read>
MemberRead into(T& slot, Read read) {
    return [&slot, read](const json::Value& v) -> base::Result<void> {
        auto got = read(v);
        if (!got) return std::unexpected(std::move(got.error()));
        slot = std::move(*got);
        return {};
    };
}

MemberRead text(std::string& slot) { return into(slot, json::as_string); }
MemberRead whole_number(std::uint32_t& slot) { return into(slot, json::as_u32); }

// An explicit null ends like a missing member: the slot is empty afterwards.
MemberRead nullable_text(std::optional<std::string>& slot) {
    return [&slot](const json::Value& v) -> base::Result<void> {
        if (v.is_null()) {
            slot.reset();
            return {};
        }
        auto got = json::as_string(v);
        if (!got) return std::unexpected(std::move(got.error()));
        slot = std::move(*got);
        return {};
    };
}

MemberRead texts(std::vector<std::string>& slot) {
    return [&slot](const json::Value& v) -> base::Result<void> {
        if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
        // Elements are appended one by one, so a bad one leaves the earlier ones in the slot;
        // from_json then gives up the whole request.
        slot.clear();
        for (const auto& element : v) {
            auto got = json::as_string(element);
            if (!got) return std::unexpected(std::move(got.error()));
            slot.push_back(std::move(*got));
        }
        return {};
    };
}

}  // namespace

base::Result<GenReq> GenReq::from_json(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct GenReq"));
    GenReq req;
    // The readers refer to the local request, so they are used here and go no further than this
    // function.
    const Member members[] = {
        {"provider", true, text(req.provider)},
        {"kind", true, text(req.kind)},
        {"model_id", false, text(req.model_id)},
        {"task", true, text(req.task)},
        {"prompt", true, text(req.prompt)},
        {"width", true, whole_number(req.width)},
        {"height", true, whole_number(req.height)},
        {"steps", false, whole_number(req.steps)},
        {"guidance", false, into(req.guidance, json::as_f64)},
        {"base_png", false, nullable_text(req.base_png)},
        {"mask_png", false, nullable_text(req.mask_png)},
        {"refs", false, texts(req.refs)},
        {"job", false, text(req.job)},
        {"run_id", false, text(req.run_id)},
        {"page", false, text(req.page)},
        {"seed", false, into(req.seed, json::as_i64)},
        {"count", false, whole_number(req.count)},
    };
    for (const auto& member : members) {
        auto it = value.find(std::string(member.key));
        if (it == value.end()) {
            if (member.required) return std::unexpected(json::missing_field(member.key));
            // An absent optional member keeps the struct's default, such as a seed of -1 or a
            // count of 1.
            continue;
        }
        if (auto read = member.read(*it); !read) return std::unexpected(std::move(read.error()));
    }
    return req;
}

json::Record gen_image_result_json(const GenImageResult& result) {
    json::Record out = json::Record::object();
    out["image"] = result.image;
    out["images"] = result.images;
    out["width"] = result.width;
    out["height"] = result.height;
    out["provider"] = result.provider;
    return out;
}

}  // namespace qn::gen
