/*
 * However many threads call it, libcurl's global set-up runs once per process.
 */
#include "net/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace qn::net {

void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace qn::net
