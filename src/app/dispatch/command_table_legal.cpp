// The legal commands: the consent state on the main thread; the changes,
// which write legal.json to the disk under the consent lock, and the two
// that wait on the network answer from the blocking pool.
#include <string>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "models/model_catalog.h"
#include "support/legal_commands.h"

namespace qn::app {

namespace {

// Turns the page's consent calls into calls on the support code and answers nearly all of them
// with one consent summary as JSON. An argument struct lists its page names in fields, the
// command's lambda passes the values on, and summary_reply builds the answer. A change therefore
// returns the state that came out of it, and the page needs no second call to legal_state.
// legal_flush is the exception and answers a number.
struct LegalAcceptArgs {
    std::string doc;
    std::string text;
    std::string lang;
    std::optional<std::string> email;
    static constexpr auto fields = std::tuple{arg("doc", &LegalAcceptArgs::doc), arg("text", &LegalAcceptArgs::text),
                                              arg("lang", &LegalAcceptArgs::lang), arg("email", &LegalAcceptArgs::email)};
};

struct LegalRevokeArgs {
    std::string doc;
    std::string lang;
    static constexpr auto fields = std::tuple{arg("doc", &LegalRevokeArgs::doc), arg("lang", &LegalRevokeArgs::lang)};
};

struct LegalReaskArgs {
    std::vector<std::string> docs;
    std::string lang;
    static constexpr auto fields = std::tuple{arg("docs", &LegalReaskArgs::docs), arg("lang", &LegalReaskArgs::lang)};
};

struct LegalCrashAnonArgs {
    bool on = true;
    static constexpr auto fields = std::tuple{arg("on", &LegalCrashAnonArgs::on)};
};

struct LegalModelsArgs {
    std::vector<std::string> ids;
    static constexpr auto fields = std::tuple{arg("ids", &LegalModelsArgs::ids)};
};

using base::json::Record;

// For calls that can fail: the error goes through unchanged, and only a success is turned into
// JSON.
base::Result<Record> summary_reply(const base::Result<support::LegalSummary>& summary) {
    if (!summary) return std::unexpected(summary.error());
    return support::legal_summary_json(*summary);
}

// For calls that return a bare summary. The overload is picked by the call's return type, so the
// commands below read the same either way.
Record summary_reply(const support::LegalSummary& summary) { return support::legal_summary_json(summary); }

}  // namespace

void add_legal_commands(CommandTable& table) {
    table.add(main_command<NoArgs>("legal_state", [] { return summary_reply(support::legal_state()); }));
    table.add(copying_task<LegalAcceptArgs, Record>("legal_accept", [](const LegalAcceptArgs& a) {
        // The first three arguments are strings, so a swapped pair would still compile; keep the
        // order doc, text, lang. The email may be absent and is passed on as an optional.
        return summary_reply(support::legal_queue_action(a.doc, a.text, a.lang, a.email));
    }));
    table.add(copying_task<LegalRevokeArgs, Record>("legal_revoke", [](const LegalRevokeArgs& a) {
        return summary_reply(support::legal_revoke(a.doc, a.lang));
    }));
    table.add(copying_task<LegalReaskArgs, Record>("legal_reask_done", [](const LegalReaskArgs& a) {
        return summary_reply(support::legal_reask_done(a.docs, a.lang));
    }));
    table.add(copying_task<LegalCrashAnonArgs, Record>("legal_set_crash_anon", [](const LegalCrashAnonArgs& a) {
        return summary_reply(support::legal_set_crash_anon(a.on));
    }));
    table.add(copying_task<LegalModelsArgs, Record>("legal_ack_models", [](const LegalModelsArgs& a) {
        // The catalogue lookup is handed in as a test that is true when model_entry finds the id,
        // so an id missing from the catalogue gives false.
        return summary_reply(support::legal_ack_models(
            a.ids, [](std::string_view id) { return models::model_entry(id).has_value(); }));
    }));
    table.add(copying_task<NoArgs, Record>("legal_versions", [](NoArgs) { return summary_reply(support::legal_versions()); }));
    // Answers the std::size_t from legal_flush directly, without summary_reply.
    table.add(copying_task<NoArgs, std::size_t>("legal_flush", [](NoArgs) { return support::legal_flush(); }));
}

}  // namespace qn::app
