#pragma once
// Transport failures reduced to the short codes that commands hand on.
#include <string>
#include <string_view>

#include "net/http_request.h"

namespace qn::net {

// "net:timeout", "net:cert", "net:dns", "net:tls", "net:connect" or "net:other".
std::string classify_net_error(const TransportError& error);

// The same decision made on a description alone (libcurl's code unknown).
std::string classify_error_text(std::string_view description);

// What of a failure may follow a sentence the user reads: the program's
// own words (not plain ASCII) as they are, the library's English text as
// its code, which the interface words.
std::string user_failure_detail(const TransportError& error);

// A failure to reach a server the user named, in the user's words: what
// libcurl's code says plainly, else its own text.
std::string transport_words(const TransportError& error);

}  // namespace qn::net
