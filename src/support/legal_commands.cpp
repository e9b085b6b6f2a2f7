/*
 * Carries out the consent commands on the live legal state. A changing command stamps the time
 * where it needs one, changes and saves the state in one block under consent_lock, and only after
 * releasing the lock informs telemetry, starts the background delivery where the change calls for
 * it, and lets changed() build the answer. Acceptances with and without a given version meet in
 * accept; revocations, whether asked for or following from an unanswered renewal, meet in
 * legal_revoke_local.
 */
#include "support/legal_commands.h"

#include <array>
#include <cctype>

#include "base/text.h"
#include "net/settings.h"
#include "net/sha256.h"
#include "support/actionlog.h"
#include "support/crash.h"
#include "support/legal_send.h"
#include "support/telemetry.h"

namespace qn::support {

namespace {

constexpr std::array<std::string_view, 2> kReaskable = {"consent_mailing", "consent_telemetry"};

// What follows every change, outside the lock: the fatal-signal handler's
// view of the consent, then the answer.
LegalSummary changed() {
    crash_reports_flag_refresh();
    return legal_summary(legal_snapshot());
}

// Bytes from 0x80 up belong to non-ASCII letters in UTF-8, so domains in other scripts pass. The
// parameter is unsigned because isalnum is undefined for negative values.
bool letter_or_digit(unsigned char c) { return c >= 0x80 || std::isalnum(c) != 0; }

bool label_ok(std::string_view label) {
    // The limit counts bytes, not letters: 32 Cyrillic letters take 64 bytes in UTF-8 and are
    // refused.
    if (label.empty() || label.size() > 63) return false;
    if (!letter_or_digit(static_cast<unsigned char>(label.front())) ||
        !letter_or_digit(static_cast<unsigned char>(label.back())))
        return false;
    for (unsigned char c : label) {
        if (!letter_or_digit(c) && c != '-') return false;
    }
    return true;
}

bool top_label_ok(std::string_view label) {
    // Encoded international labels may hold digits and hyphens, so they have to leave before the
    // letters-only test. Something must follow the prefix.
    if (label.size() > 4 && base::text::lowercase_ascii(label.substr(0, 4)) == "xn--") return true;
    if (label.size() < 2) return false;
    for (unsigned char c : label) {
        // Refuses a last label such as "10", which keeps numeric IP addresses from passing as
        // domains.
        if (c < 0x80 && std::isalpha(c) == 0) return false;
    }
    return true;
}

base::Result<LegalSummary> accept(std::string_view doc, std::optional<std::string_view> version, std::string_view text,
                                  std::string_view lang, const std::optional<std::string>& email) {
    if (!legal_doc_known(doc)) return std::unexpected(unknown_doc_error(doc));
    if (doc == kMailingConsent && email) {
        const std::string_view address = base::text::trim_unicode(*email);
        // A blank address counts as none given: the acceptance goes on and its record carries no
        // email.
        if (!address.empty() && !mailing_address_ok(address)) {
            return base::fail("адрес e-mail не подходит для писем: «" + std::string(address) + "»");
        }
    }
    // One stamp serves both the acceptance and its queued record, so the two agree on the moment.
    const std::string at = legal_now();
    const std::string digest = net::sha256_text(text);
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        const std::string name(doc);
        // Read under the lock because legal_versions may replace the published versions at any
        // time.
        const std::string accepted_version = version ? std::string(*version) : legal_required_version(state, doc);
        state.accepted[name] = Acceptance{accepted_version, digest, std::string(lang), at};
        Pending record{std::string(kAcceptAction), name, accepted_version, digest, std::string(lang),
                       std::string(net::app_version()), at, std::string()};
        if (doc == kMailingConsent && email) record.email = std::string(base::text::trim_unicode(*email));
        legal_queue_add(state, std::move(record));
        state.asked.erase(name);
        legal_save(state);
    }
    // Must wait until the lock is released: workspace_tick takes the workspace clock before the
    // consent lock, and taking them the other way round could deadlock.
    if (doc == kTelemetryConsentDoc) telemetry_consent_changed(true);
    legal_send_in_background();
    return changed();
}

}  // namespace

bool mailing_address_ok(std::string_view address) {
    if (address.size() > 254) return false;
    const auto at = address.find('@');
    // Exactly one "@" with something before it. This also guarantees that front() and back() below
    // have a character to read.
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    if (local.size() > 64 || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : local) {
        if (c <= ' ' || c == 0x7f || std::string_view("\"(),:;<>[\\]").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    std::size_t labels = 0;
    std::string_view last;
    // For "a.example.org" the rounds see "a", "example" and "org", leaving `labels` at 3 and
    // `last` at "org". An empty domain or a trailing dot yields an empty label, which label_ok
    // refuses.
    for (;;) {
        const auto dot = domain.find('.');
        last = domain.substr(0, dot);
        if (!label_ok(last)) return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        domain.remove_prefix(dot + 1);
    }
    return labels >= 2 && top_label_ok(last);
}

LegalSummary legal_state() { return legal_summary(legal_snapshot()); }

base::Result<LegalSummary> legal_queue_action(std::string_view doc, std::string_view text, std::string_view lang,
                                              const std::optional<std::string>& email) {
    // No version given: accept records the one required at this moment.
    return accept(doc, std::nullopt, text, lang, email);
}

base::Result<LegalSummary> legal_accept_at(std::string_view doc, std::string_view version) {
    return accept(doc, version, "", "", std::nullopt);
}

// Needs no earlier acceptance: a known document that was never accepted can still get a revoke
// record, under the version required now.
base::Result<LegalSummary> legal_revoke(std::string_view doc, std::string_view lang) {
    if (!legal_doc_known(doc)) return std::unexpected(unknown_doc_error(doc));
    const std::string at = legal_now();
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        legal_revoke_local(state, doc, lang, at, legal_delivery_running());
        legal_save(state);
    }
    if (doc == kTelemetryConsentDoc) telemetry_consent_changed(false);
    legal_send_in_background();
    return changed();
}

LegalSummary legal_reask_done(const std::vector<std::string>& docs, std::string_view lang) {
    const std::string at = legal_now();
    bool telemetry_revoked = false;
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        for (const auto& doc : docs) {
            if (std::find(kReaskable.begin(), kReaskable.end(), doc) == kReaskable.end()) continue;
            const auto published = state.versions.find(doc);
            // Noted for each document that may be asked again, even one that is not accepted, as
            // the version published at the time of asking, or empty when there is none.
            state.asked[doc] = published != state.versions.end() && published->second ? *published->second : "";
            // Only an acceptance that exists and is no longer current is withdrawn; a renewed one
            // is current again and stays.
            if (!state.accepted.contains(doc) || legal_is_current(state, doc)) continue;
            legal_revoke_local(state, doc, lang, at, legal_delivery_running());
            if (doc == kTelemetryConsentDoc) telemetry_revoked = true;
        }
        legal_save(state);
    }
    // Withdrawn here as by a revocation: what telemetry holds must go too.
    if (telemetry_revoked) telemetry_consent_changed(false);
    legal_send_in_background();
    return changed();
}

LegalSummary legal_set_crash_anon(bool on) {
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        state.crash_anon = on;
        legal_save(state);
    }
    return changed();
}

LegalSummary legal_ack_models(const std::vector<std::string>& ids, const ModelKnown& known) {
    const std::string at = legal_now();
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        // The caller's check runs before the lock is taken, so its code never runs under it.
        // Without a check no id is kept.
        if (known && known(id)) kept.push_back(id);
    }
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        // Acknowledging a model again replaces the earlier moment.
        for (const auto& id : kept) state.models[id] = at;
        legal_save(state);
    }
    return changed();
}

base::Result<LegalSummary> legal_versions() {
    auto published = legal_versions_fetch();
    // A failed fetch leaves the stored versions, addresses and their moment as they were.
    if (!published) return std::unexpected(published.error());
    const std::string at = legal_now();
    {
        std::lock_guard lock(consent_lock());
        LegalFile& state = live_legal_state();
        // Copied, while the addresses are moved, because the versions are read again after the
        // lock is released. The old map is replaced whole, so a document absent from the answer
        // loses its entry.
        state.versions = published->versions;
        state.urls = std::move(published->urls);
        state.versions_at = at;
        legal_save(state);
    }
    std::string unparsed;
    for (const std::string_view doc : {"license", "offer"}) {
        const auto it = published->versions.find(std::string(doc));
        // Only a version that is present but does not parse is reported, as "doc=license
        // doc=offer" when both are affected; legal_required_version uses the embedded version for
        // them.
        if (it == published->versions.end() || !it->second || version_parts(*it->second)) continue;
        if (!unparsed.empty()) unparsed += ' ';
        unparsed += "doc=" + std::string(doc);
    }
    if (!unparsed.empty()) actionlog_append("app", "warn", "legal.version_bad", unparsed);
    return changed();
}

std::size_t legal_flush() { return legal_send_queue(); }

}  // namespace qn::support
