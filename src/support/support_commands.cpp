/*
 * Turns support commands into POST requests to the service and their answers into typed results or
 * error codes. Sending and replying share one course: check the input, build the body, post it,
 * and post once more without diagnostics after a 400. The smaller actions go through one common
 * function and supply only their body and their way of naming a refusal. The inbox also leaves a
 * copy on disk that can be read back without the network; it carries a digest of the account key
 * and is returned only for the same key.
 */
#include "support/support_commands.h"

#include <chrono>
#include <functional>
#include <limits>
#include <utility>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/service_call.h"
#include "net/settings.h"
#include "net/sha256.h"
#include "storage/atomic.h"

namespace qn::support {

namespace json = base::json;

namespace {

constexpr std::chrono::seconds kMessageTimeout{60};
constexpr std::chrono::seconds kActionTimeout{20};

net::ServiceCall support_call(std::string label, std::string path, std::chrono::seconds timeout, json::Value body) {
    net::ServiceCall call;
    call.label = std::move(label);
    call.method = "POST";
    call.path = std::move(path);
    call.timeout = timeout;
    call.json = std::move(body);
    return call;
}

base::Result<net::HttpResponse> post(const net::ServiceCall& call) {
    return net::service_call(call, support_hooks().stop);
}

std::optional<std::int64_t> int64_member(const json::Value& body, const char* name) {
    // A body that is no object, a missing member and a value json_int64 does not take all give
    // none; the caller decides whether that is an error.
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(name);
    return it == body.end() ? std::nullopt : json_int64(*it);
}

// A 2xx body read leniently: anything that is not JSON counts as {}.
json::Value lenient_body(const net::HttpResponse& response) {
    // Valid JSON that is not an object, such as an array, comes back as it is, so the readers of
    // the result check for an object themselves.
    auto parsed = json::parse(response.body);
    return parsed ? std::move(*parsed) : json::Value::object();
}

bool ok_of(const json::Value& body) {
    if (!body.is_object()) return true;
    auto it = body.find("ok");
    // Only an explicit false counts as failure: {"ok": false} gives false, while {}, {"ok": 0} and
    // a body that is no object give true. The callers get here only after a success status.
    return it == body.end() || !it->is_boolean() || it->get<bool>();
}

// The checks of a message in the order the user meets them: the text, the
// pictures, then the key. The body starts with the key and the trimmed text.
base::Result<json::Value> checked_message(std::string_view text, const std::optional<std::vector<Attach>>& attachments) {
    auto trimmed = support_text_check(text);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    if (attachments && !attachments->empty()) {
        if (auto checked = support_attachments_check(*attachments); !checked) return std::unexpected(std::move(checked.error()));
    }
    // The key is looked up last, so an input error is reported even when there is no key.
    auto key = support_account_key();
    if (!key) return std::unexpected(std::move(key.error()));
    json::Value body = json::Value::object();
    body["license_key"] = std::move(*key);
    body["text"] = std::move(*trimmed);
    return body;
}

// The pictures (only when there are some) and the diagnostics (only when
// given and not null), moved into the body.
void add_message_parts(json::Value& body, std::optional<std::vector<Attach>>& attachments,
                       std::optional<json::Value>& diag) {
    if (attachments && !attachments->empty()) {
        json::Value list = json::Value::array();
        // The strings are moved out, leaving the attachments without usable data, so the check in
        // checked_message has to run before this.
        for (Attach& a : *attachments) {
            json::Value entry = json::Value::object();
            entry["mime"] = std::move(a.mime);
            entry["data"] = std::move(a.data);
            list.push_back(std::move(entry));
        }
        body["attachments"] = std::move(list);
    }
    if (diag && !diag->is_null()) body["diag"] = std::move(*diag);
}

struct Posted {
    net::HttpResponse answer;
    // True when the message was accepted only after its diagnostics were taken out; passed on in
    // the caller's result.
    bool diag_dropped = false;
};

// One post of a message; a 400 to a body with diagnostics is followed by one
// resend without them under the same retry key. A refusal is the code of
// support_error_reply.
base::Result<Posted> post_message(net::ServiceCall call, const std::optional<std::string>& retry_key) {
    with_idempotency_key(call, retry_key);
    Posted out;
    for (;;) {
        auto answer = post(call);
        if (!answer) return std::unexpected(std::move(answer.error()));
        // `call.json` must be set, as support_call does. A first 400 with "diag" present removes
        // it and loops; a second 400 finds the flag set and falls through to the refusal, so a
        // message is posted at most twice.
        if (answer->status() == 400 && !out.diag_dropped && call.json->contains("diag")) {
            call.json->erase("diag");
            out.diag_dropped = true;
            continue;
        }
        if (!support_success(answer->status())) return base::fail(support_error_reply(*answer));
        out.answer = std::move(*answer);
        return out;
    }
}

std::uint16_t status16(const net::HttpResponse& r) { return static_cast<std::uint16_t>(r.status()); }

using Refusal = std::function<std::string(const net::HttpResponse&)>;

std::string message_refusal(const net::HttpResponse& r) { return support_message_error(status16(r)); }
// A 404 for an address the service does not have names no key.
std::string status_refusal(const net::HttpResponse& r) {
    if (support_route_missing(status16(r), r.body)) return std::string(kSupportNoRoute);
    return http_status_error(status16(r));
}

// A member of the action family: the key first, then its body built from the
// key, posted; the answer's "ok".
base::Result<bool> post_action(std::string label, std::string path,
                               const std::function<base::Result<json::Value>(std::string key)>& body_of,
                               const Refusal& refusal) {
    auto key = support_account_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // The builder may refuse its input, and its error then ends the action before anything is
    // posted.
    auto body = body_of(std::move(*key));
    if (!body) return std::unexpected(std::move(body.error()));
    auto answer = post(support_call(std::move(label), std::move(path), kActionTimeout, std::move(*body)));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!support_success(answer->status())) return base::fail(refusal(*answer));
    return ok_of(lenient_body(*answer));
}

json::Value key_body(std::string key) {
    json::Value body = json::Value::object();
    body["license_key"] = std::move(key);
    return body;
}

}  // namespace

std::string support_error_reply(const net::HttpResponse& response) {
    // Goes before the body's own error text: for an address the service does not have, that text
    // is not looked at.
    if (support_route_missing(status16(response), response.body)) return std::string(kSupportNoRoute);
    std::optional<std::string> message;
    if (auto body = json::parse(response.body); body && body->is_object()) {
        auto it = body->find("error");
        if (it != body->end() && it->is_string()) {
            // `text` is a view into `body`, which ends with this if statement, so the message is
            // copied into its own string. A blank, missing or non-string "error" leaves `message`
            // empty and only the status describes the failure.
            const std::string_view text = base::text::trim_unicode(it->get_ref<const std::string&>());
            if (!text.empty()) message = std::string(text);
        }
    }
    return support_server_error(status16(response), message);
}

base::Result<SupportSendResult> support_send(SupportSendArgs args) {
    // The kind is checked before the text, the pictures and the key, so a wrong kind is the error
    // reported whatever else is amiss.
    if (args.kind != "support" && args.kind != "bugreport" && args.kind != "suggestion") {
        return base::fail(std::string(kSupportKind));
    }
    auto body = checked_message(args.text, args.attachments);
    if (!body) return std::unexpected(std::move(body.error()));
    (*body)["kind"] = std::move(args.kind);
    // The "email" member is always sent: a missing or blank address becomes null, and others are
    // trimmed. The view points into `args.email`, which must stay unchanged until the string is
    // built below.
    const std::string_view email = args.email ? base::text::trim_unicode(*args.email) : std::string_view();
    (*body)["email"] = email.empty() ? json::Value(nullptr) : json::Value(std::string(email));
    add_message_parts(*body, args.attachments, args.diag);
    auto posted = post_message(support_call("обращение в поддержку", "/v1/support", kMessageTimeout, std::move(*body)),
                               args.retry_key);
    if (!posted) return std::unexpected(std::move(posted.error()));
    auto answer = json::parse(posted->answer.body);
    if (!answer) return base::fail(std::string(kNetParse));
    // The result cannot be formed without the new "id", so an answer lacking it is an error even
    // under a success status. "message_id" may be missing.
    const auto id = int64_member(*answer, "id");
    if (!id) return base::fail(std::string(kNetParse));
    return SupportSendResult{*id, posted->diag_dropped, int64_member(*answer, "message_id")};
}

base::Result<SupportReplyResult> support_reply(SupportReplyArgs args) {
    auto body = checked_message(args.text, args.attachments);
    if (!body) return std::unexpected(std::move(body.error()));
    (*body)["ticket_id"] = args.ticket_id;
    add_message_parts(*body, args.attachments, args.diag);
    auto posted = post_message(support_call("ответ в обращение", "/v1/support/reply", kMessageTimeout, std::move(*body)),
                               args.retry_key);
    if (!posted) return std::unexpected(std::move(posted.error()));
    // The caller already knows the ticket, so a success status with an unreadable body still
    // counts as sent: `ok` is true and there is no message id.
    const json::Value answer = lenient_body(posted->answer);
    return SupportReplyResult{ok_of(answer), posted->diag_dropped, int64_member(answer, "message_id")};
}

namespace {

std::optional<std::filesystem::path> saved_inbox_path() {
    const SupportHooks hooks = support_hooks();
    std::optional<std::filesystem::path> data = hooks.local_data_dir ? hooks.local_data_dir() : std::nullopt;
    // Without the hook or a directory there is no saved copy: save_inbox_marked writes nothing and
    // support_inbox_saved answers none.
    if (!data) return std::nullopt;
    return *data / kSavedInboxFile;
}

// The account by its digest only: the file never holds the key.
std::string account_mark(std::string_view key) { return net::sha256_text(key); }

// A failed write keeps the older copy; the inbox itself was answered.
void save_inbox_marked(const std::string& mark, const json::Value& answer) {
    const auto path = saved_inbox_path();
    if (!path) return;
    json::Value record = json::Value::object();
    record["account"] = mark;
    // Milliseconds since the Unix epoch, read back as a 64-bit integer by support_inbox_saved.
    record["saved_at"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The whole answer is stored, not the parsed messages, so reading the copy goes through
    // support_inbox_items just as a fresh answer does.
    record["answer"] = answer;
    std::error_code error;
    // The overload with an error code reports a failure without throwing, and a directory that
    // already exists is no error.
    std::filesystem::create_directories(path->parent_path(), error);
    if (!error) (void)storage::atomic_write_private(*path, json::write(record));
}

}  // namespace

base::Result<std::vector<InboxMessage>> support_inbox() {
    auto key = support_account_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // The digest must be taken now, because the next line moves the key into the request body.
    const std::string mark = account_mark(*key);
    auto answer = post(support_call("ответы поддержки", "/v1/support/inbox", kActionTimeout, key_body(std::move(*key))));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!support_success(answer->status())) return base::fail(status_refusal(*answer));
    auto body = json::parse(answer->body);
    // Unlike the actions, the inbox needs a readable body; returning here also keeps an unreadable
    // one from replacing the saved copy.
    if (!body) return base::fail(std::string(kNetParse));
    auto items = support_inbox_items(*body);
    save_inbox_marked(mark, *body);
    return items;
}

std::optional<SavedInbox> support_inbox_saved() {
    // No request is made, but the key is still needed to tell whose copy the file holds.
    auto key = support_account_key();
    const auto path = saved_inbox_path();
    if (!key || !path) return std::nullopt;
    auto text = base::file_io::read_all(*path);
    if (!text) return std::nullopt;
    auto record = json::parse(*text);
    if (!record || !record->is_object()) return std::nullopt;
    const auto account = record->find("account");
    const auto at = record->find("saved_at");
    const auto answer = record->find("answer");
    // A copy saved under another key is withheld but stays on disk until the next successful inbox
    // request overwrites it.
    if (account == record->end() || !account->is_string() || account->get<std::string>() != account_mark(*key))
        return std::nullopt;
    if (at == record->end() || answer == record->end()) return std::nullopt;
    auto saved_at = json::as_i64(*at);
    if (!saved_at) return std::nullopt;
    return SavedInbox{*saved_at, support_inbox_items(*answer)};
}

base::Result<bool> support_react(const SupportReactArgs& args) {
    // The lambda holds `args` by reference, which is sound because post_action calls it before
    // returning and does not keep it.
    return post_action(
        "реакция в переписке", "/v1/support/react",
        [&](std::string key) { return support_react_args(key, args.message_id, args.emoji); }, message_refusal);
}

base::Result<bool> support_delete(const SupportMessageArgs& args) {
    return post_action(
        "удаление сообщения", "/v1/support/delete",
        [&](std::string key) -> base::Result<json::Value> {
            json::Value body = key_body(std::move(key));
            body["message_id"] = args.message_id;
            return body;
        },
        message_refusal);
}

base::Result<bool> support_close(const SupportTicketArgs& args) {
    // Reactions and deletions name a refusal by the status alone; closing uses
    // support_error_reply, which also takes in the service's own error text.
    return post_action(
        "закрытие обращения", "/v1/support/close",
        [&](std::string key) -> base::Result<json::Value> {
            json::Value body = key_body(std::move(key));
            body["ticket_id"] = args.ticket_id;
            return body;
        },
        support_error_reply);
}

base::Result<bool> account_email_delete() {
    // The address itself is not sent; the body holds the key alone.
    return post_action(
        "удаление адреса", "/v1/account/email/delete",
        [](std::string key) -> base::Result<json::Value> { return key_body(std::move(key)); }, status_refusal);
}

SupportContacts support_contacts() {
    // The scheme is put in front here, so net::service_host has to give a host without one.
    return {std::string(config::support_email()), std::string(config::docs_email()), "https://" + net::service_host()};
}

}  // namespace qn::support
