/*
 * Fetches the release notes between two versions for this build's update target and parses the
 * JSON answer. release_notes checks the bounds, makes the call and sorts the statuses;
 * release_notes_parse then reads the body item by item. One unreadable item fails the whole list.
 */
#include "update/release_notes.h"

#include <fmt/core.h>

#include "base/text.h"
#include "config/build_settings.h"
#include "net/service_call.h"
#include "update/wire.h"

namespace qn::update {
namespace {

using base::json::Value;

base::Result<ReleaseNote> read_note(const Value& value) {
    if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "a map"));
    ReleaseNote note;
    if (auto r = wire_text(value, "version", note.version, true); !r) return std::unexpected(r.error());
    if (auto r = wire_text(value, "notes", note.notes); !r) return std::unexpected(r.error());
    if (auto r = wire_text(value, "notes_en", note.notes_en); !r) return std::unexpected(r.error());
    if (auto r = wire_i64(value, "released_at", note.released_at); !r) return std::unexpected(r.error());
    return note;
}

}  // namespace

base::Result<std::vector<ReleaseNote>> release_notes_parse(std::string_view body) {
    auto object = wire_object(body);
    if (!object) return base::fail("net:parse");
    std::vector<ReleaseNote> kept;
    // A missing "items" means no notes and succeeds with an empty list; one that is present but
    // not an array is an error.
    const auto items = object->find("items");
    if (items == object->end()) return kept;
    if (!items->is_array()) return base::fail("net:parse");
    for (const auto& item : *items) {
        auto note = read_note(item);
        if (!note) return base::fail("net:parse");
        // Blank versions are dropped only after the item was read, so a malformed item fails the
        // parse even if its version is blank.
        if (!base::text::trim_unicode(note->version).empty()) kept.push_back(std::move(*note));
    }
    return kept;
}

base::Result<std::vector<ReleaseNote>> release_notes(const ReleaseNotesArgs& args) {
    const std::string from(base::text::trim_unicode(args.from));
    const std::string to(base::text::trim_unicode(args.to));
    // With either bound blank the answer is an empty list and no request is made.
    if (from.empty() || to.empty()) return std::vector<ReleaseNote>{};
    net::ServiceCall call;
    call.label = "заметки выпусков";
    call.path = "/v1/release-notes";
    call.query = {{"platform", std::string(config::updater_target())}, {"from", from}, {"to", to}};
    auto response = net::service_call(call);
    if (!response) return std::unexpected(response.error());
    const unsigned status = response->status();
    // Has to precede the 2xx test, which would let 204 through and hand its empty body to the
    // parser.
    if (status == 204) return std::vector<ReleaseNote>{};
    if (status < 200 || status > 299) return base::fail(fmt::format("http:{}", status));
    return release_notes_parse(base::text::to_valid_utf8(response->body));
}

}  // namespace qn::update
