/*
 * Derives the consent decisions from a LegalFile: a document's accepted version is weighed against
 * the embedded and the published one, and the results are gathered into a summary that can also be
 * written as JSON. Apart from the snapshot, the functions read only their argument, so the caller
 * decides whether that is a copy or the live state held under the consent lock. The snapshot takes
 * that lock itself.
 */
#include "support/legal_gate.h"

#include <array>

#include "base/json.h"

namespace qn::support {

namespace {

// The consents that can go stale, in the order the summary lists them.
constexpr std::array<std::string_view, 2> kConsents = {"consent_telemetry", "consent_mailing"};

// The pointer leads into `state` and is valid only as long as that entry; null means no acceptance
// is on record.
const std::string* accepted_version(const LegalFile& state, std::string_view doc) {
    const auto it = state.accepted.find(std::string(doc));
    return it == state.accepted.end() ? nullptr : &it->second.version;
}

std::string published_text(const LegalFile& state, std::string_view doc) {
    const auto it = state.versions.find(std::string(doc));
    return it != state.versions.end() && it->second ? *it->second : std::string();
}

}  // namespace

LegalFile legal_snapshot() {
    LegalFile copy;
    {
        std::lock_guard lock(consent_lock());
        copy = live_legal_state();
    }
    copy.path.reset();
    return copy;
}

bool legal_is_current(const LegalFile& state, std::string_view doc) {
    const std::string* version = accepted_version(state, doc);
    if (version == nullptr) return false;
    // This floor holds even when nothing is published. With "1.1" embedded, a license accepted at
    // "1.0" stops here, while one at "1.1" goes on to be compared with the published version.
    if ((doc == "license" || doc == "offer") && !version_at_least(*version, kEmbeddedVersion)) return false;
    const auto published = state.versions.find(std::string(doc));
    if (published == state.versions.end() || !published->second) return true;
    return version_at_least(*version, *published->second);
}

LegalSummary legal_summary(const LegalFile& state) {
    LegalSummary s;
    s.accepted = state.accepted;
    s.models = state.models;
    s.versions = state.versions;
    s.urls = state.urls;
    s.embedded = std::string(kEmbeddedVersion);
    s.pending = state.queue.size();
    s.needs_license = !legal_is_current(state, "license");
    s.needs_offer = !legal_is_current(state, "offer");
    const std::string* license = accepted_version(state, "license");
    s.license_before = license != nullptr;
    // Concerns only users whose recorded license is older than the embedded one; with no license
    // on record, `needs_license` alone is set. A transitional acceptance of whatever version
    // settles it.
    s.needs_transitional = license != nullptr && !version_at_least(*license, kEmbeddedVersion) &&
                           accepted_version(state, "transitional") == nullptr;
    for (const std::string_view consent : kConsents) {
        // A consent that was not given cannot go stale, so it is passed over.
        if (accepted_version(state, consent) == nullptr || legal_is_current(state, consent)) continue;
        s.stale.emplace_back(consent);
        const auto asked = state.asked.find(std::string(consent));
        // Accepted "1.0", published "1.2", asked "1.2": the consent is stale but not asked again.
        // Once "1.3" is published the texts differ and it returns to `reask`.
        if (asked == state.asked.end() || asked->second != published_text(state, consent)) {
            s.reask.emplace_back(consent);
        }
    }
    s.crash_anon = state.crash_anon.value_or(true);
    return s;
}

base::json::Record legal_summary_json(const LegalSummary& s) {
    using base::json::Record;
    Record out = Record::object();
    out["accepted"] = legal_accepted_json(s.accepted);
    out["models"] = legal_texts_json(s.models);
    out["versions"] = legal_versions_json(s.versions);
    out["urls"] = legal_texts_json(s.urls);
    out["embedded"] = s.embedded;
    out["pending"] = s.pending;
    out["needs_license"] = s.needs_license;
    out["needs_offer"] = s.needs_offer;
    out["license_before"] = s.license_before;
    out["needs_transitional"] = s.needs_transitional;
    out["stale"] = s.stale;
    out["reask"] = s.reask;
    out["crash_anon"] = s.crash_anon;
    return out;
}

}  // namespace qn::support
