// The review double's thread talk: messages kept once per idempotency key,
// read with "after" and "changes_since", reactions, deletion of one's own
// messages, and the seen, read, close and reopen marks. Close and reopen
// refuse a thread this user sent, as the service does.
#include <algorithm>
#include <ctime>
#include <regex>

#include "fakes/fake_review.h"

namespace qn::fakes {
namespace {

using nlohmann::ordered_json;

std::int64_t talk_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

ReviewReply talk_refusal(int status, const char* code, const char* message) {
    return ReviewReply::json(status, {{"error", code}, {"message", message}});
}

// A missing name and a value that does not parse both give 0, so the read path treats them as "no
// limit given". The first entry with the name decides; later duplicates are not looked at.
std::int64_t query_number(const ReviewRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.query) {
        if (key != name) continue;
        try {
            return std::stoll(value);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// A deleted message stays in the list with its id, but its text goes out empty while the stored
// text is kept. The explicit ordered_json around the version id gives both branches of the
// conditional one type, so a message without a version says null.
ordered_json message_json(const ReviewMessage& m) {
    return {{"id", m.id},
            {"from", m.from},
            {"text", m.deleted ? "" : m.text},
            {"version_id", m.version_id ? ordered_json(*m.version_id) : ordered_json(nullptr)},
            {"anchor", m.anchor},
            {"created_at", m.created_at},
            {"deleted", m.deleted},
            {"reactions", m.reactions}};
}

ordered_json talk_ok() { return {{"ok", true}}; }

// What the inbox says of a version the double holds: committed ones wait for the receiver.
const char* inbox_status(const ReviewVersion& v) { return v.status == "ready" ? "waiting" : "uploading"; }

}  // namespace

// Planted entries come first and go out as they are. With live_inbox on, an entry is then computed
// for each held thread that no planted entry names, so a test can override one thread by planting
// its id.
ordered_json FakeReview::inbox_threads() const {
    ordered_json out = state_.inbox;
    if (!state_.live_inbox) return out;
    const auto planted = [&](std::int64_t id) {
        return std::ranges::any_of(state_.inbox, [&](const ordered_json& t) { return t.value("thread_id", std::int64_t{0}) == id; });
    };
    for (const auto& t : state_.threads) {
        if (planted(t.id)) continue;
        ordered_json versions = ordered_json::array();
        // Stays 0 for a thread with neither versions nor messages; otherwise it ends as the latest
        // created_at among them. Reactions and deletions do not move it, since changed_at is not
        // read here.
        std::int64_t updated = 0;
        for (const auto& v : state_.versions) {
            if (v.thread_id != t.id) continue;
            versions.push_back({{"version_id", v.id}, {"n", v.n}, {"status", inbox_status(v)}, {"created_at", v.created_at},
                                {"source", "session"}, {"preset", nullptr}, {"can_reupload", false}, {"answer", nullptr}});
            updated = std::max(updated, v.created_at);
        }
        std::int64_t unread = 0;
        for (const auto& m : state_.messages) {
            if (m.thread_id != t.id) continue;
            updated = std::max(updated, m.created_at);
            // Only the other side's living messages past the read mark count. With read_upto_me at
            // 5 and peer messages 4, 6 and 7, of which 7 is deleted, unread is 1.
            if (m.from != "me" && !m.deleted && m.id > t.read_upto_me) ++unread;
        }
        // Stays empty when no link has the thread's link_id, as with a thread whose link_id is 0
        // and goes out as null.
        std::string peer;
        for (const auto& l : state_.links) {
            if (l.id == t.link_id) peer = l.name;
        }
        out.push_back({{"thread_id", t.id},
                       {"direction", t.direction},
                       {"kind", t.kind},
                       {"status", t.status},
                       {"title", t.title},
                       {"link_id", t.link_id == 0 ? ordered_json(nullptr) : ordered_json(t.link_id)},
                       {"peer", {{"name", peer}, {"code", ""}, {"deleted", false}}},
                       {"versions_count", versions.size()},
                       {"waiting_on", versions.empty() ? "" : (t.direction == "out" ? "receiver" : "sender")},
                       {"updated_at", updated},
                       {"unread_messages", unread},
                       {"versions", versions}});
    }
    return out;
}

// Returns true once out holds the answer, refusals included, and false with out untouched when the
// path or the HTTP method is not one served here. The returns use the comma operator: out is
// assigned first, then true is the value returned.
bool FakeReview::answer_thread_talk(const ReviewRequest& request, ReviewReply& out) {
    static const std::regex thread_route(R"(/v1/fb/threads/(-?\d+)/(messages|seen|read|close|reopen))");
    static const std::regex message_route(R"(/v1/fb/messages/(-?\d+)/(react|delete))");
    std::smatch parts;
    // With exceptions turned off, a body that is not JSON parses to a discarded value. It is not
    // an object, so the is_object checks below turn it into a 400 where a body is needed; delete,
    // close and reopen never look at it.
    const auto body = ordered_json::parse(request.body, nullptr, false);

    if (std::regex_match(request.path, parts, message_route)) {
        if (request.method != "POST") return false;
        const std::int64_t id = std::stoll(parts[1].str());
        auto m = std::find_if(state_.messages.begin(), state_.messages.end(), [&](const auto& x) { return x.id == id; });
        if (m == state_.messages.end()) return out = talk_refusal(404, "not_found", "нет такого сообщения"), true;
        // Moves the message into reach of "changes_since", so a reader that already has its id
        // sees the new reaction or the deletion.
        m->changed_at = talk_now();
        if (parts[2] == "delete") {
            if (m->from != "me") return out = talk_refusal(403, "not_owner", "сообщение не ваше"), true;
            m->deleted = true;
            return out = ReviewReply::json(200, talk_ok()), true;
        }
        if (!body.is_object() || !body.contains("emoji")) return out = talk_refusal(400, "bad_request", "нет emoji"), true;
        // The reaction sits under the one key "me", so a second emoji replaces the first. Any
        // value that is not a string, such as null, takes the reaction away, but the field itself
        // must be present.
        if (body["emoji"].is_string()) {
            m->reactions["me"] = body["emoji"];
        } else {
            m->reactions.erase("me");
        }
        return out = ReviewReply::json(200, {{"ok", true}, {"reactions", m->reactions}}), true;
    }

    if (!std::regex_match(request.path, parts, thread_route)) return false;
    const std::int64_t id = std::stoll(parts[1].str());
    const std::string what = parts[2].str();
    // Only "messages" answers to GET; the marks, close and reopen need POST. The method is checked
    // before the thread is looked up, so a wrong method gives false even for an unknown thread.
    const bool read = what == "messages" && request.method == "GET";
    if (!read && request.method != "POST") return false;
    auto t = std::find_if(state_.threads.begin(), state_.threads.end(), [&](const auto& x) { return x.id == id; });
    if (t == state_.threads.end()) return out = talk_refusal(404, "not_found", "нет такой ветки"), true;

    if (read) {
        const std::int64_t after = query_number(request, "after");
        const std::int64_t since = query_number(request, "changes_since");
        ordered_json list = ordered_json::array();
        for (const auto& m : state_.messages) {
            if (m.thread_id != id) continue;
            // New messages pass by id, older ones by a later change. With after=10 and
            // changes_since=500, message 7 changed at 500 is listed and message 8 changed at 499
            // is not. Times are whole seconds, so >= keeps a change made in the very second asked
            // from, at the price of listing some messages twice.
            if (m.id > after || (since > 0 && m.changed_at >= since)) list.push_back(message_json(m));
        }
        out = ReviewReply::json(200, {{"messages", list},
                                      {"reactions_allowed", state_.reactions_allowed},
                                      {"server_time", talk_now()},
                                      {"read_upto_peer", t->read_upto_peer},
                                      {"read_upto_me", t->read_upto_me}});
        return true;
    }
    if (what == "messages") {
        if (!body.is_object() || !body.contains("text") || !body["text"].is_string()) {
            return out = talk_refusal(400, "bad_request", "нет текста"), true;
        }
        const auto header = request.headers.find("idempotency-key");
        const std::string key = header == request.headers.end() ? std::string() : header->second;
        // A repeated key gets the first message's id and stores nothing, whatever the new text
        // says. The empty key means no header, so such posts are each stored as a new message.
        if (auto kept = state_.message_keys.find(key); !key.empty() && kept != state_.message_keys.end()) {
            return out = ReviewReply::json(200, {{"id", kept->second}}), true;
        }
        ReviewMessage m;
        // Ids only grow, and both "after" and the read marks rely on that when they compare ids.
        m.id = ++state_.next_id;
        m.thread_id = id;
        m.text = body["text"].get<std::string>();
        if (body.contains("version_id") && body["version_id"].is_number_integer()) m.version_id = body["version_id"].get<std::int64_t>();
        if (body.contains("anchor")) m.anchor = body["anchor"];
        m.created_at = m.changed_at = talk_now();
        state_.messages.push_back(m);
        if (!key.empty()) state_.message_keys[key] = m.id;
        return out = ReviewReply::json(200, {{"id", m.id}, {"created_at", m.created_at}}), true;
    }
    if (what == "seen" || what == "read") {
        if (!body.is_object() || !body.contains("upto") || !body["upto"].is_number_integer()) {
            return out = talk_refusal(400, "bad_request", "нет upto"), true;
        }
        // A reference, so the line below writes into the thread itself. The mark only moves
        // forward: at 9, an upto of 4 leaves it at 9 and still answers ok.
        std::int64_t& mark = what == "seen" ? t->seen_upto : t->read_upto_me;
        mark = std::max(mark, body["upto"].get<std::int64_t>());
        return out = ReviewReply::json(200, talk_ok()), true;
    }
    if (t->direction != "in") return out = talk_refusal(409, "not_receiver", "ветка ваша"), true;
    // Only "close" and "reopen" can get here, since the route admits five words and the other
    // three have returned above. Repeating either one just sets the same status again.
    t->status = what == "close" ? "closed" : "open";
    return out = ReviewReply::json(200, {{"ok", true}, {"status", t->status}}), true;
}

}  // namespace qn::fakes
