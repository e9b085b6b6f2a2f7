/*
 * Delivers the queue of consent actions over the network and reads the published document
 * versions. A run copies the hooks and the key, copies the queue under the consent lock while
 * raising a running flag, posts the records without holding that lock, then takes it again to
 * remove what was delivered and lower the flag. Records queued in the meantime are not part of
 * that run. The hooks have a lock of their own, released before a hook is called.
 */
#include "support/legal_send.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "net/service_call.h"

namespace qn::support {

namespace {

// Changed only under the consent lock, but read without it by legal_delivery_running, hence the
// atomic.
std::atomic<bool> g_running{false};

std::mutex& legal_hooks_lock() {
    static std::mutex lock;
    return lock;
}

LegalSendHooks& hooks() {
    static auto* set = new LegalSendHooks;
    return *set;
}

LegalSendHooks hooks_copy() {
    // Callers work on the copy, so a hook runs with no lock held and may itself replace the hooks
    // without a deadlock.
    std::lock_guard lock(legal_hooks_lock());
    return hooks();
}

std::optional<std::string> usable_key(const LegalSendHooks& h) {
    if (!h.account_key) return std::nullopt;
    auto key = h.account_key();
    // A blank key counts as none, but a usable one is passed on as stored, without trimming.
    if (!key || base::text::is_blank(*key)) return std::nullopt;
    return key;
}

bool delivered(const Pending& record, std::string_view key) {
    const bool revoke = record.action == kRevokeAction;
    net::ServiceCall call;
    call.label = revoke ? "отзыв согласия" : "принятие документа";
    call.method = "POST";
    call.path = revoke ? "/v1/legal/revoke" : "/v1/legal/accept";
    call.timeout = std::chrono::seconds(15);
    call.json = revoke ? legal_revoke_body(record, key) : legal_accept_body(record, key);
    auto answer = net::service_call(call);
    // No answer and a status outside 200 to 299 both give false, which leaves the record queued
    // for a later run.
    return answer && answer->status() >= 200 && answer->status() <= 299;
}

// The queue as it stands and the running flag, taken together under the
// consent lock: a revocation then either sees the run or finds the record
// still queued before the run has copied it.
struct RunStart {
    std::vector<Pending> queue;
    bool started = false;
};
RunStart begin_run() {
    std::lock_guard lock(consent_lock());
    RunStart run{live_legal_state().queue, false};
    // The exchange returns the old flag, so of two callers only the one that found it false
    // starts. `started` stays false both for an empty queue and for a run already under way, and
    // an empty queue never touches the flag.
    if (!run.queue.empty()) run.started = !g_running.exchange(true);
    return run;
}

// Removes the delivered records and ends the run, both under the lock, so
// that no revocation sees the run over while a delivered acceptance is
// still queued.
std::size_t end_run(const std::vector<Pending>& sent) {
    std::lock_guard lock(consent_lock());
    LegalFile& state = live_legal_state();
    if (!sent.empty()) {
        // The queue may have changed while the requests were out, so records are matched by value
        // and not by position.
        std::erase_if(state.queue, [&](const Pending& p) { return std::find(sent.begin(), sent.end(), p) != sent.end(); });
        legal_save(state);
    }
    g_running.store(false);
    return state.queue.size();
}

void announce(const LegalSendHooks& h, const std::vector<Pending>& sent) {
    base::json::Value docs = base::json::Value::array();
    for (const auto& record : sent) {
        if (record.action != kRevokeAction) docs.push_back(record.doc);
    }
    // A run that delivered only revocations announces nothing.
    if (docs.empty() || !h.emit) return;
    base::json::Value payload = base::json::Value::object();
    payload["docs"] = std::move(docs);
    h.emit(std::string(kLegalSentEvent), base::json::write(payload));
}

std::optional<std::string> version_member(const base::json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find("version");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    const std::string_view trimmed = base::text::trim_unicode(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

void set_legal_send_hooks(LegalSendHooks set) {
    std::lock_guard lock(legal_hooks_lock());
    hooks() = std::move(set);
}

bool legal_delivery_running() { return g_running.load(); }

base::json::Value legal_accept_body(const Pending& record, std::string_view key) {
    base::json::Value doc = base::json::Value::object();
    doc["doc"] = record.doc;
    doc["version"] = record.version;
    base::json::Value meta = base::json::Value::object();
    meta["ui"] = record.ui_text_sha256;
    meta["lang"] = record.lang;
    meta["app_version"] = record.app_version;
    const std::string_view email = base::text::trim_unicode(record.email);
    if (!email.empty()) meta["email"] = std::string(email);
    base::json::Value body = base::json::Value::object();
    body["docs"] = base::json::Value::array({std::move(doc)});
    body["source"] = "app";
    body["license_key"] = std::string(key);
    body["meta"] = std::move(meta);
    return body;
}

base::json::Value legal_revoke_body(const Pending& record, std::string_view key) {
    base::json::Value body = base::json::Value::object();
    body["doc"] = record.doc;
    body["license_key"] = std::string(key);
    return body;
}

std::size_t legal_send_queue() {
    const LegalSendHooks h = hooks_copy();
    const auto key = usable_key(h);
    if (!key) {
        // Even without a key the answer is the queue's length, and the live state may be read only
        // under the lock.
        std::lock_guard lock(consent_lock());
        return live_legal_state().queue.size();
    }
    RunStart run = begin_run();
    if (!run.started) return run.queue.size();
    // Declared outside the try so that records delivered before an exception still leave the
    // queue; otherwise the next run would post them again.
    std::vector<Pending> sent;
    try {
        for (const auto& record : run.queue) {
            if (delivered(record, *key)) sent.push_back(record);
        }
    } catch (...) {
        // A failed run must not keep every later one from starting.
        end_run(sent);
        throw;
    }
    const std::size_t left = end_run(sent);
    // Called after end_run has released the consent lock, so the event's receiver may read the
    // consent state.
    announce(h, sent);
    return left;
}

void legal_send_in_background() {
    // The task reads the hooks again when it runs; the copy below serves only to choose where it
    // starts. Hooks replaced in between therefore apply to the delivery.
    auto task = [] { base::run_guarded([] { (void)legal_send_queue(); }); };
    const LegalSendHooks h = hooks_copy();
    if (h.start) {
        h.start(std::move(task));
    } else {
        (void)base::Runtime::global().spawn_blocking(std::move(task));
    }
}

PublishedVersions legal_versions_parse(const base::json::Value& answer) {
    PublishedVersions out;
    if (!answer.is_object()) return out;
    const auto documents = answer.find("documents");
    if (documents == answer.end() || !documents->is_object()) return out;
    for (const auto& [doc, entry] : documents->items()) {
        // A document with an unusable version still gets an entry, without a value.
        // legal_is_current treats that like a document with no published version.
        out.versions[doc] = version_member(entry);
        if (!entry.is_object()) continue;
        const auto url = entry.find("url");
        if (url != entry.end() && url->is_string()) out.urls[doc] = url->get<std::string>();
    }
    return out;
}

base::Result<PublishedVersions> legal_versions_fetch() {
    net::ServiceCall call;
    call.label = "редакции документов";
    call.method = "GET";
    call.path = "/legal/versions.json";
    call.timeout = std::chrono::seconds(15);
    auto answer = net::service_call(call);
    if (!answer) return std::unexpected(answer.error());
    auto parsed = net::read_json_answer(*answer);
    if (!parsed) return std::unexpected(parsed.error());
    return legal_versions_parse(*parsed);
}

}  // namespace qn::support
