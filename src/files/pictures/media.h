#pragma once
// Pictures from the web: `web_image_fetch` downloads one picture for the
// page and answers its bytes in Base64 with its MIME type, and
// `sniff_image_mime` tells a picture by its first bytes. The MIME texts of
// the sniffer are a contract with the support subsystem, which accepts only
// the JPEG, PNG, GIF and WebP answers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "net/http_client.h"

namespace qn::files {

// 40 MiB: a body of exactly this length is accepted, one byte more is not.
inline constexpr std::uint64_t kWebImageLimit = 40ull * 1024 * 1024;
inline constexpr std::string_view kWebImageAccept = "image/avif,image/webp,image/apng,image/*,*/*;q=0.8";
inline constexpr std::chrono::seconds kWebImageTimeout{60};
// The sniffer's window for "<svg".
inline constexpr std::size_t kSvgWindow = 512;

inline constexpr std::string_view kWebSchemeError = "web:scheme";
inline constexpr std::string_view kWebTooBigError = "web:too_big";
inline constexpr std::string_view kWebNotImageError = "web:not_image";

// The picture type of `bytes` by their signature: image/jpeg, image/png,
// image/gif, image/webp, image/heic, image/avif, image/bmp or image/svg+xml
// (in that order of tests); none when nothing matches. Pure; looks at no
// more than kSvgWindow bytes.
std::optional<std::string_view> sniff_image_mime(std::string_view bytes);

// The type a Content-Type value declares: cut at its first ";", trimmed,
// ASCII letters lowered; "" when the value holds a byte other than visible
// ASCII or tab.
std::string header_image_type(std::string_view content_type);

struct WebImageFetchArgs {
    std::string url;
    static constexpr auto fields = std::tuple{base::field("url", &WebImageFetchArgs::url)};
};

struct WebImage {
    std::string data;  // the body in standard Base64
    std::string mime;
    static constexpr auto fields =
        std::tuple{base::field("data", &WebImage::data), base::field("mime", &WebImage::mime)};
};

// How a fetch is made; the defaults are the program's.
struct WebFetchOptions {
    net::ClientPtr client;  // null: the shared default client
    std::chrono::milliseconds timeout = kWebImageTimeout;
};

// `web_image_fetch` — runs on the blocking pool. Errors: "web:scheme" (not
// http:// or https:// after trimming; nothing is sent), "web:net:<client's
// text>", "http:<status>", "web:too_big" (a declared length over the limit
// before the body, or as soon as the body passes it), "web:not_image".
// Redirects are followed to http and https addresses only. Nothing is
// written to disk.
base::Result<WebImage> web_image_fetch(const WebImageFetchArgs& args, const WebFetchOptions& options = {});

}  // namespace qn::files
