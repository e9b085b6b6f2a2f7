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

}  // namespace qn::net
