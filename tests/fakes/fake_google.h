#pragma once
// A loopback double of Google's OAuth and Calendar services (one TLS server
// for both bases, with the run-time certificate of the fake service):
// answers programmed per method and path, one per call in turn, and a
// record of every request with its query and form members in the order
// sent and its JSON body.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kGoogleDevicePath = "/device/code";
inline constexpr const char* kGoogleTokenPath = "/token";
inline constexpr const char* kGoogleCalendarPath = "/calendar/v3/calendars/primary";
inline constexpr const char* kGoogleEventsPath = "/calendar/v3/calendars/primary/events";
// One event: the path above followed by "/" and the event id.
inline constexpr const char* kGoogleEventPattern = "/calendar/v3/calendars/primary/events/(.+)";

struct GoogleAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool drop = false;  // cut the connection after the head instead of answering

    static GoogleAnswer json(int status, const nlohmann::ordered_json& body);
    static GoogleAnswer html(int status);
    static GoogleAnswer dropped();
};

using Members = std::vector<std::pair<std::string, std::string>>;

struct GoogleRequest {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent, query included
    std::map<std::string, std::string> headers;  // names in lower case
    Members query;
    Members form;  // of a form-encoded body
    std::optional<nlohmann::ordered_json> json;  // of a JSON body
};

// "a=1&b=%20" → {{"a","1"},{"b"," "}}, "+" read as a blank.
Members decode_members(const std::string& text);

class FakeGoogle {
public:
    FakeGoogle();

    std::string base_url() const { return service_.base_url(); }
    const std::filesystem::path& ca_file() const { return service_.ca_file(); }

    // Answers to the calls of `method` at `path` (a pattern), in turn; the last repeats.
    void program(const std::string& method, const std::string& path, std::vector<GoogleAnswer> answers);

    std::vector<GoogleRequest> requests() const;
    std::vector<GoogleRequest> requests(const std::string& method, const std::string& path) const;
    void clear() { service_.clear_received(); }
    // For routes of its own (the control routes of the stand-alone program).
    FakeService& service() { return service_; }
    void stop() { service_.stop(); }

private:
    FakeService service_;
};

}  // namespace qn::fakes
