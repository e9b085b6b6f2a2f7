/*
 * Acts as a support desk kept in memory behind eight POST routes of a FakeService. The constructor
 * registers each route through route(), which wraps it in the same steps: take a scripted answer
 * if one is queued, call the observer, check the account key, then run the route's own code.
 * Tickets have no record of their own and exist only as the messages that carry their id. One
 * mutex guards all changeable state, and test callbacks are copied under it but called after it is
 * released. The handlers keep a pointer to this object, so it must live as long as the service can
 * still call them.
 */
#include "fakes/fake_support.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "base/json.h"

namespace qn::fakes {

namespace {

using Json = base::json::Value;

// With a charset the library sends the body as it is: for a bare
// "application/json" it packs every answer with brotli at its top quality,
// seconds of the double's time for an inbox of thousands of messages that a
// real service answers at once.
void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(base::json::write(body), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& error) {
    Json body = Json::object();
    // Without an error text the body is an empty JSON object, so clients still get valid JSON.
    if (!error.empty()) body["error"] = error;
    reply(res, status, body);
}

// A missing field and one of another type, such as the string "5", both give nullopt, which the
// routes answer with 400.
std::optional<std::int64_t> integer(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

bool blank(const std::string& text) {
    // An empty string counts as blank too, since all_of is true for an empty range.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Gives JSON null for no reaction, so the field is present in every inbox element.
Json reaction(const std::optional<std::string>& emoji) { return emoji ? Json(*emoji) : Json(nullptr); }

Json element_of(const FakeSupport::Message& m) {
    Json e = Json::object();
    e["ticket_id"] = m.ticket_id;
    e["id"] = m.id;
    e["author"] = m.author;
    e["text"] = m.text;
    e["at"] = m.at;
    e["status"] = m.status;
    // A deleted message is still listed with its text; only this flag tells the client that it is
    // gone.
    e["deleted"] = m.deleted;
    e["reactions"] = Json{{"user", reaction(m.user_reaction)}, {"support", reaction(m.support_reaction)}};
    e["attachments"] = Json::array();
    return e;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The service is already listening when it is passed in, so a route can be called as soon as it is
// registered. That works because all members are initialised before the constructor's body runs.
FakeSupport::FakeSupport(FakeService& service, Seen seen) : service_(service), seen_(std::move(seen)) {
    route(kSupportSendPath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        auto text = body.find("text");
        // "kind" only has to be present; its value is not looked at.
        if (!body.contains("kind") || text == body.end() || !text->is_string()) return refuse(res, 400, "");
        std::lock_guard lock(mutex_);
        Message m;
        // On a new double the first request gets ticket 1001 and message 5001. In the answer "id"
        // is the ticket and "message_id" the message.
        m.ticket_id = next_ticket_++;
        m.id = next_message_++;
        m.author = "user";
        m.text = text->get<std::string>();
        m.at = now_seconds();
        messages_.push_back(m);
        reply(res, 200, Json{{"id", m.ticket_id}, {"message_id", m.id}});
    });
    route(kSupportReplyPath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        const auto ticket = integer(body, "ticket_id");
        auto text = body.find("text");
        if (!ticket || text == body.end() || !text->is_string()) return refuse(res, 400, "");
        std::lock_guard lock(mutex_);
        // Finds the first message of the ticket, which stands for the ticket's state: closing
        // marks all its messages, so the first one shows whether replies are still allowed. A
        // ticket begun by add_support_message() counts as known too.
        auto known = std::find_if(messages_.begin(), messages_.end(), [&](const Message& m) { return m.ticket_id == *ticket; });
        if (known == messages_.end()) return refuse(res, 400, "нет такого обращения");
        if (known->status == "closed") return refuse(res, 409, "");
        Message m;
        m.ticket_id = *ticket;
        m.id = next_message_++;
        m.author = "user";
        m.text = text->get<std::string>();
        m.at = now_seconds();
        messages_.push_back(m);
        reply(res, 200, Json{{"ok", true}, {"message_id", m.id}});
    });
    route(kSupportInboxPath, [this](const Received&, httplib::Response& res) {
        Json items = Json::array();
        Items extra;
        {
            std::lock_guard lock(mutex_);
            for (const Message& m : messages_) items.push_back(element_of(m));
            // The callback is copied here and called after the lock is released, so it may itself
            // use methods such as messages() without a deadlock.
            extra = items_from_;
        }
        if (extra) {
            auto more = base::json::parse(extra());
            // Text that does not parse, or is not an array, adds nothing, and the double's own
            // messages are still listed.
            if (more && more->is_array()) {
                for (auto& item : *more) items.push_back(std::move(item));
            }
        }
        reply(res, 200, Json{{"items", std::move(items)}});
    });
    route(kSupportReactPath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        const auto id = integer(body, "message_id");
        auto emoji = body.find("emoji");
        // A null emoji is valid and removes the reaction, while a missing field is a malformed
        // request.
        if (!id || emoji == body.end() || !(emoji->is_string() || emoji->is_null())) return refuse(res, 400, "");
        std::lock_guard lock(mutex_);
        auto m = std::find_if(messages_.begin(), messages_.end(), [&](const Message& x) { return x.id == *id; });
        // A deleted message is answered like an unknown one, although it is still stored.
        if (m == messages_.end() || m->deleted) return refuse(res, 404, "");
        m->user_reaction = emoji->is_string() ? std::optional(emoji->get<std::string>()) : std::nullopt;
        reply(res, 200, Json{{"ok", true}});
    });
    route(kSupportDeletePath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        const auto id = integer(body, "message_id");
        if (!id) return refuse(res, 400, "");
        std::lock_guard lock(mutex_);
        auto m = std::find_if(messages_.begin(), messages_.end(), [&](const Message& x) { return x.id == *id; });
        if (m == messages_.end() || m->deleted) return refuse(res, 404, "");
        // Only marks the message, so the inbox goes on listing it and a second deletion gets 404.
        m->deleted = true;
        reply(res, 200, Json{{"ok", true}});
    });
    route(kSupportClosePath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        const auto ticket = integer(body, "ticket_id");
        if (!ticket) return refuse(res, 400, "");
        std::lock_guard lock(mutex_);
        bool known = false;
        // The first pass only checks and the second one changes, so a refused request leaves every
        // message as it was. One closed message is enough to treat the ticket as closed.
        for (Message& m : messages_) {
            if (m.ticket_id != *ticket) continue;
            if (m.status == "closed") return refuse(res, 409, "");
            known = true;
        }
        if (!known) return refuse(res, 400, "нет такого обращения");
        for (Message& m : messages_) {
            if (m.ticket_id == *ticket) m.status = "closed";
        }
        reply(res, 200, Json{{"ok", true}});
    });
    // Keeps no state, but the key check and scripted answers of route() still apply.
    route(kAccountEmailDeletePath, [](const Received&, httplib::Response& res) { reply(res, 200, Json{{"ok", true}}); });
    route(kSupportAttachmentPath, [this](const Received& r, httplib::Response& res) {
        const Json body = base::json::parse(r.body).value_or(Json());
        auto id = body.find("attachment_id");
        if (id == body.end() || !(id->is_string() || id->is_number_integer())) return refuse(res, 400, "");
        // The integer 7 becomes "7", so a file stored under "7" is found whether the request sends
        // a number or a string.
        const std::string name = id->is_string() ? id->get<std::string>() : base::json::write(*id);
        std::shared_ptr<const FileRoute> file;
        Files from;
        {
            std::lock_guard lock(mutex_);
            if (auto it = files_.find(name); it != files_.end()) file = it->second;
            from = files_from_;
        }
        // A file stored with put_file() goes first, and the callback is asked only when there is
        // none. It runs outside the lock, so it may call back into this object.
        if (!file && from) {
            if (auto found = from(name)) file = std::make_shared<const FileRoute>(std::move(*found));
        }
        if (!file) return refuse(res, 410, "");
        res.status = 200;
        // Always sends from the first byte, as this route does not look at a Range header. The
        // shared pointer keeps the file alive while the body is streamed.
        service_.stream_file(res, file);
    });
}

void FakeSupport::route(const std::string& path, std::function<void(const Received&, httplib::Response&)> own) {
    service_.handle("POST", path, [this, path, own = std::move(own)](const httplib::Request& req, httplib::Response& res) {
        const Received r = received_of(req);
        std::optional<Answer> scripted;
        Seen seen;
        std::optional<std::string> accepted;
        {
            std::lock_guard lock(mutex_);
            // Taking the answer off the queue under the lock gives parallel requests different
            // answers. An emptied queue falls through to the route's own behaviour.
            if (auto it = scripted_.find(path); it != scripted_.end() && !it->second.empty()) {
                scripted = std::move(it->second.front());
                it->second.pop_front();
            }
            seen = seen_;
            accepted = key_;
        }
        // Called without the lock, so the observer may use script() or messages(). This request's
        // scripted answer has already been taken, so anything scripted here serves later requests.
        if (seen) seen(r);
        // A scripted answer goes out before the key check, so it reaches requests with a wrong or
        // missing key as well.
        if (scripted) {
            if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
            res.status = scripted->status;
            for (const auto& [n, v] : scripted->headers) res.set_header(n, v);
            res.set_content(scripted->body, scripted->content_type);
            return;
        }
        const Json body = base::json::parse(r.body).value_or(Json());
        // For a body that is not an object, end() is only a placeholder; the first test of the
        // condition below stops before it is dereferenced. Beyond this point the routes can rely
        // on an object body with a usable key.
        auto key = body.is_object() ? body.find("license_key") : body.end();
        if (!body.is_object() || key == body.end() || !key->is_string() || blank(key->get<std::string>()) ||
            (accepted && key->get<std::string>() != *accepted)) {
            return refuse(res, 404, "");
        }
        own(r, res);
    });
}

void FakeSupport::accept_key(std::optional<std::string> key) {
    std::lock_guard lock(mutex_);
    // Passing nullopt goes back to accepting any key that is not blank.
    key_ = std::move(key);
}

void FakeSupport::script(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    auto& queue = scripted_[path];
    // Adds behind answers still waiting, so repeated calls build one longer queue. The path must
    // equal a registered route's path exactly, as it is the lookup key.
    for (auto& a : answers) queue.push_back(std::move(a));
}

void FakeSupport::put_file(const std::string& id, FileRoute file) {
    std::lock_guard lock(mutex_);
    // Replaces the pointer and not the file behind it, so a download in progress finishes with the
    // old content.
    files_[id] = std::make_shared<const FileRoute>(std::move(file));
}

void FakeSupport::files_from(Files files) {
    std::lock_guard lock(mutex_);
    // An empty function switches the lookup off, and unknown ids get 410 again.
    files_from_ = std::move(files);
}

void FakeSupport::items_from(Items items) {
    std::lock_guard lock(mutex_);
    items_from_ = std::move(items);
}

// The ticket id is not checked, so a test can begin a ticket here or write into a closed one; the
// new message starts as open. No request is made, so the observer is not called and nothing is
// recorded.
std::int64_t FakeSupport::add_support_message(std::int64_t ticket_id, const std::string& text) {
    std::lock_guard lock(mutex_);
    Message m;
    m.ticket_id = ticket_id;
    m.id = next_message_++;
    m.author = "support";
    m.text = text;
    m.at = now_seconds();
    messages_.push_back(m);
    return m.id;
}

std::vector<std::string> FakeSupport::bodies(const std::string& path) const {
    std::vector<std::string> out;
    // Reads the service's record, which is written before a handler runs, so requests that were
    // refused or got a scripted answer are included.
    for (const auto& r : service_.received(path)) out.push_back(r.body);
    return out;
}

std::vector<FakeSupport::Message> FakeSupport::messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can inspect it while requests go on changing the original.
    return messages_;
}

}  // namespace qn::fakes
