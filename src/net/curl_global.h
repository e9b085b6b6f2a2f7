#pragma once
// libcurl's process-wide set-up, done once before the first handle.
namespace qn::net {
void curl_global();
}
