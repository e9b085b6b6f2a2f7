#pragma once
// The eight legal commands over the consent state: show it, accept or revoke
// a document, close a re-ask of the consents, choose anonymous crash
// reports, acknowledge model licences, fetch the published versions and
// push the queued actions. All but `legal_flush` answer the summary of the
// state after their change; every change is saved before the lock goes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "support/legal_gate.h"

namespace qn::support {

// `legal_state`: main thread.
LegalSummary legal_state();

// `legal_accept` {doc, text, lang, email: string or null}: the document's
// current version and the digest of the text the user agreed to become its
// acceptance and a queued accept record (the trimmed e-mail only for
// "consent_mailing"); then the telemetry hook for "consent_telemetry" and a
// delivery in the background. "неизвестный документ: {doc}" changes nothing.
// A mailing consent whose address cannot take a letter ("abc@", "not an
// email") is refused with "адрес e-mail не подходит для писем: «{address}»"
// before anything is queued; an empty or blank address is no address.
base::Result<LegalSummary> legal_queue_action(std::string_view doc, std::string_view text, std::string_view lang,
                                              const std::optional<std::string>& email);

// A name, one "@" and a domain of at least two labels whose last is letters
// (or an "xn--" label); bytes beyond ASCII count as letters.
bool mailing_address_ok(std::string_view address);
// The automation's acceptance: the same with an empty text and language, at
// the given version.
base::Result<LegalSummary> legal_accept_at(std::string_view doc, std::string_view version);

// `legal_revoke` {doc, lang}.
base::Result<LegalSummary> legal_revoke(std::string_view doc, std::string_view lang);

// `legal_reask_done` {docs, lang}: for each of the two consents named, notes
// the published version as asked and revokes the consent when it is stale.
LegalSummary legal_reask_done(const std::vector<std::string>& docs, std::string_view lang);

// `legal_set_crash_anon` {on}.
LegalSummary legal_set_crash_anon(bool on);

// `legal_ack_models` {ids}: the ids `known` holds get the moment now.
using ModelKnown = std::function<bool(std::string_view id)>;
LegalSummary legal_ack_models(const std::vector<std::string>& ids, const ModelKnown& known);

// `legal_versions`: the published versions and addresses replace the stored
// ones; a failed fetch answers its code and changes nothing. A published
// "license" or "offer" that does not parse (never current then) leaves one
// "legal.version_bad" entry in the action log.
base::Result<LegalSummary> legal_versions();

// `legal_flush`: one delivery run, waited for; the records left queued.
std::size_t legal_flush();

}  // namespace qn::support
