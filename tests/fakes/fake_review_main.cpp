// The double of the maker's review service as a program. It prints one line
// {"base": …, "host": "localhost:<port>", "ca": …} (host and ca for
// QN_SERVICE_HOST and QN_SERVICE_CA) and serves until its standard input
// closes. A line "close" on its standard input closes the port (an outage),
// "listen" listens on the same port again; each is answered with one line
// {"ok": …}. Control routes (never in the listing):
//   POST /__double/script   {"method", "path", "status", "json" | "text", "type", "once", "delay_ms", "drop"}
//   POST /__double/me       the profile GET /v1/fb/me answers from now on
//   GET  /__double/requests the requests so far: [{"method", "path", "query", "headers", "body", "json"}]
//   POST /__double/clear    forgets the requests and the scripts
//   POST /__double/item     {"kind", "id", "files": [{"file_id", "name", "text" | "from" (a file), "sha256", "mime", "role"}], "layout"}:
//                           a received item listed, served from storage and acknowledged
//   GET  /__double/item?kind=…&id=…  {"acknowledged": count}
//   POST /__double/inbox    {"server_time", "threads", "live"}: what GET /v1/fb/inbox answers from now on;
//                           with "live" the double's own threads follow the planted ones
//   POST /__double/link     {"id", "side", "code", "name", "status", "until"}: adds or replaces a share link
//   POST /__double/message  {"thread_id", "text", "from"}: a message of the other side (or "me"); answers {"id"}
//   POST /__double/react    {"message_id", "emoji"}: the other side's reaction (null clears it)
//   GET  /__double/messages the messages held: [{"id", "thread_id", "from", "text", "deleted", "reactions"}]
//   POST /__double/thread   {"id", "direction", "status", "kind", "title"}: adds or replaces a thread
//   GET  /__double/uploads  what sending left: {"threads", "versions", "answers", "targets", "committed"},
//                           each target with the SHA-256 and length of the bytes its last PUT stored
//   POST /__double/hold     {"put_ms"}: every storage PUT's answer waits this long from now on
#include <httplib.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "fakes/fake_review.h"

namespace {

using nlohmann::ordered_json;
using qn::fakes::ReviewReply;

ReviewReply reply_from(const ordered_json& spec) {
    ReviewReply r;
    r.status = spec.value("status", 200);
    if (spec.contains("json")) {
        r.body = spec.at("json").dump();
    } else {
        r.body = spec.value("text", std::string());
        r.content_type = spec.value("type", std::string("text/plain"));
    }
    r.once = spec.value("once", false);
    r.delay = std::chrono::milliseconds(spec.value("delay_ms", 0));
    r.drop = spec.value("drop", false);
    return r;
}

void reply(httplib::Response& res, const ordered_json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

int main() {
    qn::fakes::FakeReview review;
    auto& service = review.service();
    service.handle("POST", "/__double/script", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.contains("path") || !spec.at("path").is_string()) {
            return reply(res, {{"error", "method and path wanted"}}, 400);
        }
        try {
            review.script(spec.value("method", std::string("GET")), spec.at("path").get<std::string>(), reply_from(spec));
        } catch (const std::exception& e) {
            return reply(res, {{"error", e.what()}}, 400);
        }
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/me", [&review](const httplib::Request& req, httplib::Response& res) {
        auto profile = ordered_json::parse(req.body, nullptr, false);
        if (profile.is_discarded()) return reply(res, {{"error", "a JSON profile wanted"}}, 400);
        review.with_state([&](qn::fakes::ReviewState& s) { s.me = std::move(profile); });
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/inbox", [&review](const httplib::Request& req, httplib::Response& res) {
        auto inbox = ordered_json::parse(req.body, nullptr, false);
        if (!inbox.is_object() || !inbox.value("threads", ordered_json::array()).is_array()) {
            return reply(res, {{"error", "{server_time, threads} wanted"}}, 400);
        }
        review.with_state([&](qn::fakes::ReviewState& s) {
            s.inbox = inbox.value("threads", ordered_json::array());
            s.server_time = inbox.value("server_time", s.server_time);
            s.live_inbox = inbox.value("live", false);
        });
        reply(res, {{"ok", true}});
    });
    service.handle("GET", "/__double/requests", [&review](const httplib::Request&, httplib::Response& res) {
        ordered_json out = ordered_json::array();
        for (const auto& r : review.requests()) {
            ordered_json query = ordered_json::array();
            for (const auto& [name, value] : r.query) query.push_back({name, value});
            auto json = ordered_json::parse(r.body, nullptr, false);
            out.push_back({{"method", r.method},
                           {"path", r.path},
                           {"query", query},
                           {"headers", r.headers},
                           {"body", r.body},
                           {"json", json.is_discarded() ? ordered_json(nullptr) : json}});
        }
        reply(res, out);
    });
    service.handle("POST", "/__double/item", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.contains("id") || !spec.at("id").is_number_integer()) {
            return reply(res, {{"error", "kind, id and files wanted"}}, 400);
        }
        qn::fakes::ReviewDlItem item;
        item.kind = spec.value("kind", std::string("version"));
        item.id = spec.at("id").get<std::int64_t>();
        item.layout = spec.value("layout", ordered_json(nullptr));
        for (const auto& f : spec.value("files", ordered_json::array())) {
            qn::fakes::ReviewDlFile file;
            file.file_id = f.value("file_id", std::int64_t{0});
            file.name = f.value("name", std::string());
            std::string bytes = f.value("text", std::string());
            // Bytes that are not text (a recorded voice) come from a file beside the test.
            if (f.contains("from")) {
                std::ifstream in(f.at("from").get<std::string>(), std::ios::binary);
                if (!in) return reply(res, {{"error", "the file named by from cannot be read"}}, 400);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            file.route = std::make_shared<qn::fakes::FileRoute>(std::move(bytes));
            if (f.contains("sha256")) file.sha256 = f.at("sha256").get<std::string>();
            file.mime = f.value("mime", file.mime);
            file.role = f.value("role", file.role);
            item.files.push_back(std::move(file));
        }
        review.offer_item(std::move(item));
        reply(res, {{"ok", true}});
    });
    service.handle("GET", "/__double/item", [&review](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.get_param_value("id");
        reply(res, {{"acknowledged", review.acknowledged(req.get_param_value("kind"), id.empty() ? 0 : std::stoll(id))}});
    });
    service.handle("POST", "/__double/clear", [&review](const httplib::Request&, httplib::Response& res) {
        review.clear();
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/thread", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.contains("id") || !spec.at("id").is_number_integer()) {
            return reply(res, {{"error", "an integer id wanted"}}, 400);
        }
        qn::fakes::ReviewThread thread;
        thread.id = spec.at("id").get<std::int64_t>();
        thread.direction = spec.value("direction", thread.direction);
        thread.status = spec.value("status", thread.status);
        thread.kind = spec.value("kind", thread.kind);
        thread.title = spec.value("title", thread.title);
        review.with_state([&](qn::fakes::ReviewState& s) {
            std::erase_if(s.threads, [&](const auto& t) { return t.id == thread.id; });
            s.threads.push_back(thread);
        });
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/hold", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.value("put_ms", ordered_json()).is_number_unsigned()) {
            return reply(res, {{"error", "{put_ms} wanted"}}, 400);
        }
        const auto hold = std::chrono::milliseconds(spec.at("put_ms").get<std::uint64_t>());
        review.with_state([&](qn::fakes::ReviewState& s) { s.put_hold = hold; });
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/link", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.contains("id") || !spec.at("id").is_number_integer()) {
            return reply(res, {{"error", "an integer id wanted"}}, 400);
        }
        qn::fakes::ReviewLink link;
        link.id = spec.at("id").get<std::int64_t>();
        link.side = spec.value("side", link.side);
        link.code = spec.value("code", std::string());
        link.name = spec.value("name", std::string());
        link.status = spec.value("status", link.status);
        if (spec.contains("until") && spec.at("until").is_string()) link.until = spec.at("until").get<std::string>();
        review.with_state([&](qn::fakes::ReviewState& s) {
            std::erase_if(s.links, [&](const auto& l) { return l.id == link.id; });
            s.links.push_back(link);
        });
        reply(res, {{"ok", true}});
    });
    service.handle("POST", "/__double/message", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.value("thread_id", ordered_json()).is_number_integer() || !spec.value("text", ordered_json()).is_string()) {
            return reply(res, {{"error", "thread_id and text wanted"}}, 400);
        }
        const auto id = review.with_state([&](qn::fakes::ReviewState& s) {
            qn::fakes::ReviewMessage m;
            m.id = ++s.next_id;
            m.thread_id = spec.at("thread_id").get<std::int64_t>();
            m.text = spec.at("text").get<std::string>();
            m.from = spec.value("from", std::string("peer"));
            m.created_at = m.changed_at = static_cast<std::int64_t>(std::time(nullptr));
            s.messages.push_back(m);
            return m.id;
        });
        reply(res, {{"id", id}});
    });
    service.handle("POST", "/__double/react", [&review](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.value("message_id", ordered_json()).is_number_integer()) {
            return reply(res, {{"error", "message_id wanted"}}, 400);
        }
        const bool found = review.with_state([&](qn::fakes::ReviewState& s) {
            for (auto& m : s.messages) {
                if (m.id != spec.at("message_id").get<std::int64_t>()) continue;
                if (spec.value("emoji", ordered_json()).is_string()) m.reactions["peer"] = spec.at("emoji");
                else m.reactions.erase("peer");
                m.changed_at = static_cast<std::int64_t>(std::time(nullptr));
                return true;
            }
            return false;
        });
        reply(res, {{"ok", found}}, found ? 200 : 404);
    });
    service.handle("GET", "/__double/messages", [&review](const httplib::Request&, httplib::Response& res) {
        reply(res, review.with_state([](const qn::fakes::ReviewState& s) {
            ordered_json out = ordered_json::array();
            for (const auto& m : s.messages) {
                out.push_back({{"id", m.id}, {"thread_id", m.thread_id}, {"from", m.from}, {"text", m.text},
                               {"deleted", m.deleted}, {"reactions", m.reactions}});
            }
            return out;
        }));
    });
    service.handle("GET", "/__double/uploads", [&review](const httplib::Request&, httplib::Response& res) {
        reply(res, review.with_state([](const qn::fakes::ReviewState& s) {
            ordered_json threads = ordered_json::array();
            for (const auto& t : s.threads) {
                threads.push_back({{"id", t.id}, {"link_id", t.link_id}, {"kind", t.kind}, {"title", t.title},
                                   {"direction", t.direction}});
            }
            ordered_json versions = ordered_json::array();
            for (const auto& v : s.versions) {
                versions.push_back({{"id", v.id}, {"thread_id", v.thread_id}, {"n", v.n}, {"status", v.status},
                                    {"file_ids", v.file_ids}});
            }
            ordered_json answers = ordered_json::array();
            for (const auto& a : s.answers) {
                answers.push_back({{"id", a.id}, {"version_id", a.version_id}, {"file_ids", a.file_ids}});
            }
            ordered_json targets = ordered_json::array();
            for (const auto& t : s.targets) {
                targets.push_back({{"file_id", t.file_id}, {"mime", t.mime}, {"size", t.size}, {"puts", t.puts},
                                   {"done", t.done}, {"length", t.bytes.size()},
                                   {"sha256", qn::fakes::review_sha256(t.bytes)}, {"headers", t.headers}});
            }
            return ordered_json{{"threads", threads}, {"versions", versions}, {"answers", answers},
                                {"targets", targets}, {"committed", s.committed}};
        }));
    });
    std::cout << ordered_json{{"base", review.base_url()},
                              {"host", "localhost:" + std::to_string(review.port())},
                              {"ca", review.ca_file().string()}}
                     .dump()
              << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        bool ok = false;
        if (line == "close") {
            service.close_port();
            ok = true;
        } else if (line == "listen") {
            ok = service.listen_again();
        }
        std::cout << ordered_json{{"ok", ok}}.dump() << std::endl;
    }
    review.stop();
    return 0;
}
