#pragma once
// The requests of the calendar code: sent on the default shared client,
// answers read as JSON whatever their status.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "net/http_request.h"

namespace qn::calendar {

using FormMembers = std::vector<std::pair<std::string, std::string>>;

// The members form-encoded in their order.
std::string form_body(const FormMembers& members);

// libcurl's description, " for url (", the address, ")".
std::string http_failure_text(const net::TransportError& error, std::string_view url);

// Sends on the request's client, client_for_url("") when it names none; a transport failure gives `prefix` followed by
// the failure text. Neither the body nor the headers reach an error text.
std::expected<net::HttpResponse, std::string> gcal_send(net::HttpRequest request, std::string_view prefix);

// A form-encoded POST to `url`.
std::expected<net::HttpResponse, std::string> gcal_post_form(const std::string& url, const FormMembers& members,
                                                             std::string_view prefix);

// The body as JSON, members in the order sent; the reader's message when it is none.
base::Result<base::json::Record> read_answer(const std::string& body);

bool is_success(unsigned status);

// The member `key` of an object when it is a JSON string.
std::optional<std::string> string_member(const base::json::Record& value, std::string_view key);

}  // namespace qn::calendar
