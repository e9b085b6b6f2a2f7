/*
 * Fetches the mirror's list of files, reduces the outcome to one of three states, and finds the
 * record for one asset in such a list. read_mirror_list hands the body of a 2xx answer to
 * parse_mirror_records, and whatever goes wrong on the way becomes a state with a short failure
 * code instead of an error. The list is not kept here: each read makes its own service call, and
 * mirror_lookup works on the records it is given.
 */
#include "models/mirror_list.h"

#include <fmt/core.h>

#include "base/json.h"
#include "base/text.h"
#include "net/service_call.h"

namespace qn::models {
namespace {

namespace json = base::json;
using base::text::trim_unicode;

constexpr std::string_view kMirrorPath = "/v1/assets";
constexpr std::string_view kMirrorLabel = "список файлов зеркала";

base::Result<void> read_text(const json::Value& object, const char* key, std::string& out) {
    auto it = object.find(key);
    // A missing member is no error: the target keeps the empty string it was created with. A
    // member that cannot be read as text fails the record.
    if (it == object.end()) return {};
    auto text = json::as_string(*it);
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
}

base::Result<MirrorAsset> read_record(const json::Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "a map"));
    MirrorAsset record;
    for (auto [key, member] : {std::pair{"id", &record.id}, {"name", &record.name}, {"url", &record.url},
                               {"sha256", &record.sha256}}) {
        if (auto read = read_text(value, key, *member); !read) return std::unexpected(read.error());
    }
    if (auto it = value.find("size"); it != value.end()) {
        auto size = json::as_u64(*it);
        if (!size) return std::unexpected(size.error());
        record.size = *size;
    }
    return record;
}

bool same_digest(std::string_view a, std::string_view b) {
    // Both sides are trimmed and lowered, so " AB12 " equals "ab12". Two blank digests are equal
    // as well, which is why mirror_lookup tests for a blank one first.
    return base::text::lowercase_ascii(trim_unicode(a)) == base::text::lowercase_ascii(trim_unicode(b));
}

}  // namespace

std::string_view mirror_state_text(MirrorState state) {
    switch (state) {
        case MirrorState::on:
            return "mirror:on";
        case MirrorState::absent:
            return "mirror:absent";
        case MirrorState::down:
            // Leaves the switch for the return below it, so the function has a result on each
            // path.
            break;
    }
    return "mirror:down";
}

base::Result<std::vector<MirrorAsset>> parse_mirror_records(std::string_view body) {
    auto value = json::parse(body);
    if (!value) return std::unexpected(value.error());
    if (!value->is_array()) return std::unexpected(json::invalid_type(*value, "a sequence"));
    std::vector<MirrorAsset> records;
    for (const auto& element : *value) {
        auto record = read_record(element);
        // One bad record rejects the whole list, which read_mirror_list then reports as
        // "net:parse".
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

MirrorList read_mirror_list() {
    net::ServiceCall call;
    call.label = std::string(kMirrorLabel);
    call.method = "GET";
    call.path = std::string(kMirrorPath);
    call.timeout = std::chrono::seconds(15);
    auto answer = net::service_call(call);
    if (!answer) return {MirrorState::down, {}, answer.error().message};
    const unsigned status = answer->status();
    if (status == 404) return {MirrorState::absent, {}, {}};
    if (status < 200 || status > 299) return {MirrorState::down, {}, fmt::format("http:{}", status)};
    auto records = parse_mirror_records(answer->body);
    if (!records) return {MirrorState::down, {}, "net:parse"};
    // Keeps the rule that the state "on" comes with at least one record.
    if (records->empty()) return {MirrorState::absent, {}, {}};
    return {MirrorState::on, std::move(*records), {}};
}

std::optional<MirrorAsset> mirror_lookup(const std::vector<MirrorAsset>& records, std::string_view model_id,
                                         const ModelAsset& asset) {
    const std::string keyed = std::string(model_id) + "/" + asset.name;
    auto find = [&](auto matches) -> const MirrorAsset* {
        for (const auto& record : records) {
            if (matches(record)) return &record;
        }
        return nullptr;
    };
    const MirrorAsset* found = nullptr;
    // Without this test an asset with no digest would match the first record that has none either,
    // whatever file that is.
    if (!trim_unicode(asset.sha256).empty()) {
        found = find([&](const MirrorAsset& r) { return same_digest(r.sha256, asset.sha256); });
    }
    // Each key is tried on the whole list before the next, weaker one. For asset "a.bin" of model
    // "m1", a last record with id "m1/a.bin" wins over a first record named just "a.bin".
    if (!found) found = find([&](const MirrorAsset& r) { return r.id == keyed; });
    if (!found) found = find([&](const MirrorAsset& r) { return r.name == keyed; });
    if (!found) found = find([&](const MirrorAsset& r) { return r.name == asset.name; });
    if (!found) found = find([&](const MirrorAsset& r) { return r.id == asset.name; });
    // A blank url ends the lookup with nothing; the weaker keys are not tried after it.
    if (!found || base::text::is_blank(found->url)) return std::nullopt;
    return *found;
}

}  // namespace qn::models
