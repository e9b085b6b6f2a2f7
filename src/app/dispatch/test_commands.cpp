#include "app/dispatch/test_commands.h"

#include <openssl/evp.h>

#include "base/json.h"

namespace qn::app {

namespace {

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace

platform::CommandReply test_echo(const platform::CommandRequest& request) {
    auto args = base::json::parse(request.args_json);
    if (!args) return {false, base::json::write(base::json::Value(args.error().message)), {}};
    base::json::Record answer;
    answer["bodyBytes"] = request.body ? request.body->size() : 0;
    answer["bodySha256"] = request.body ? sha256_hex(*request.body) : "";
    answer["argsBytes"] = request.args_json.size();
    answer["argsSha256"] = sha256_hex(request.args_json);
    return {true, base::json::write(answer), {}};
}

}  // namespace qn::app
