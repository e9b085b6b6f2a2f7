// The double of Google's OAuth and Calendar services as a program. It prints
// one line {"base": …, "ca": …} and serves until its standard input closes.
// Control routes (never recorded in the listing):
//   POST /__double/program  {"method", "path", "answers": [{"status", "json" | "text", "type", "drop"}]}
//   GET  /__double/requests the requests so far: [{"method", "path", "target", "query", "form", "json"}]
//   POST /__double/clear    forgets them
#include <httplib.h>

#include <iostream>
#include <string>

#include "fakes/fake_google.h"

namespace {

using nlohmann::ordered_json;
using qn::fakes::GoogleAnswer;

GoogleAnswer answer_from(const ordered_json& spec) {
    GoogleAnswer a;
    a.status = spec.value("status", 200);
    a.drop = spec.value("drop", false);
    if (spec.contains("json")) {
        a.body = spec.at("json").dump();
    } else {
        a.body = spec.value("text", std::string());
        a.content_type = spec.value("type", std::string("text/html"));
    }
    return a;
}

ordered_json members_json(const qn::fakes::Members& members) {
    ordered_json out = ordered_json::array();
    for (const auto& [name, value] : members) out.push_back({name, value});
    return out;
}

void reply(httplib::Response& res, const ordered_json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

int main() {
    qn::fakes::FakeGoogle google;
    auto& service = google.service();
    service.handle("POST", "/__double/program", [&google](const httplib::Request& req, httplib::Response& res) {
        const auto spec = ordered_json::parse(req.body, nullptr, false);
        if (!spec.is_object() || !spec.contains("answers") || !spec.at("answers").is_array() ||
            spec.at("answers").empty()) {
            return reply(res, {{"error", "method, path and answers wanted"}}, 400);
        }
        std::vector<GoogleAnswer> answers;
        for (const auto& a : spec.at("answers")) answers.push_back(answer_from(a));
        google.program(spec.value("method", std::string("GET")), spec.value("path", std::string("/")), std::move(answers));
        reply(res, {{"ok", true}});
    });
    service.handle("GET", "/__double/requests", [&google](const httplib::Request&, httplib::Response& res) {
        ordered_json out = ordered_json::array();
        for (const auto& r : google.requests()) {
            if (r.path.starts_with("/__double")) continue;
            out.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target}, {"query", members_json(r.query)},
                           {"form", members_json(r.form)}, {"json", r.json.value_or(nullptr)}});
        }
        reply(res, out);
    });
    service.handle("POST", "/__double/clear", [&google](const httplib::Request&, httplib::Response& res) {
        google.clear();
        reply(res, {{"ok", true}});
    });
    std::cout << ordered_json{{"base", google.base_url()}, {"ca", google.ca_file().string()}}.dump() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    google.stop();
    return 0;
}
