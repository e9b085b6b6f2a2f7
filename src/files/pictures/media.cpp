/*
 * Downloads an image and answers it as Base64 with its MIME type. web_image_fetch runs the request
 * through two handlers that share one Gathered: the head handler checks status and declared size
 * and notes the header's type, the chunk handler collects the body. Either can stop the transfer
 * by leaving a refusal, which is looked at before the transfer's own result. The type then comes
 * from the bytes, and from the header only when the bytes are not recognised.
 */
#include "files/pictures/media.h"

#include <initializer_list>

#include "base/base64.h"
#include "base/text.h"
#include "net/classify.h"
#include "net/http_request.h"

namespace qn::files {

namespace {

// The size test comes first, so a body too short for the signature answers false and substr never
// starts past the end.
bool bytes_at(std::string_view bytes, std::size_t at, std::string_view signature) {
    return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

// The major brand of an ISO media file's leading "ftyp" box is one of these.
bool ftyp_brand(std::string_view bytes, std::initializer_list<std::string_view> brands) {
    // The box starts with 4 size bytes, then "ftyp" at 4 and the major brand at 8, so 12 bytes are
    // needed.
    if (!bytes_at(bytes, 4, "ftyp") || bytes.size() < 12) return false;
    for (std::string_view brand : brands) {
        if (bytes.substr(8, 4) == brand) return true;
    }
    return false;
}

// SVG is text without a fixed signature, so the tag is searched for in a limited window, in either
// case.
bool holds_svg_tag(std::string_view bytes) {
    const std::string window = base::text::lowercase_ascii(bytes.substr(0, kSvgWindow));
    return window.find("<svg") != std::string::npos;
}

bool visible_ascii(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
    }
    return true;
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The SVG search comes last because it matches anywhere in its window: tried earlier, it could
// claim a binary picture whose metadata contains "<svg". The answers are literals, so the view
// stays valid after the bytes are gone.
std::optional<std::string_view> sniff_image_mime(std::string_view bytes) {
    if (bytes_at(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (bytes_at(bytes, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (bytes_at(bytes, 0, "GIF87a") || bytes_at(bytes, 0, "GIF89a")) return "image/gif";
    if (bytes_at(bytes, 0, "RIFF") && bytes_at(bytes, 8, "WEBP")) return "image/webp";
    if (ftyp_brand(bytes, {"mif1", "heic", "heix"})) return "image/heic";
    if (ftyp_brand(bytes, {"avif", "avis"})) return "image/avif";
    if (bytes_at(bytes, 0, "BM")) return "image/bmp";
    if (holds_svg_tag(bytes)) return "image/svg+xml";
    return std::nullopt;
}

// "Image/PNG; q=1" gives "image/png". A header with control or non-ASCII bytes gives an empty
// type, which web_image_fetch cannot take for an image.
std::string header_image_type(std::string_view content_type) {
    if (!visible_ascii(content_type)) return {};
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && is_ascii_blank(type.front())) type.remove_prefix(1);
    while (!type.empty() && is_ascii_blank(type.back())) type.remove_suffix(1);
    return base::text::lowercase_ascii(type);
}

namespace {

// What the stream has shown so far; `refusal` is set when a handler stopped it.
struct Gathered {
    std::optional<std::string> refusal;
    std::string header_type;
    std::string body;
};

// The handlers keep a reference to the argument, so it must outlive them and stay in place while
// the request runs.
net::StreamHandlers gather_into(Gathered& got) {
    net::StreamHandlers handlers;
    handlers.on_head = [&got](const net::HttpHead& head) {
        if (head.status < 200 || head.status > 299) {
            got.refusal = "http:" + std::to_string(head.status);
            return false;
        }
        // Refuses a declared oversize before any body is collected. A response without a length
        // passes, and on_chunk alone then enforces the limit.
        if (head.content_length && *head.content_length > kWebImageLimit) {
            got.refusal = std::string(kWebTooBigError);
            return false;
        }
        got.header_type = header_image_type(head.header("content-type").value_or(""));
        // Runs only after the size check, so a server's claim cannot reserve more than the limit.
        if (head.content_length) got.body.reserve(static_cast<std::size_t>(*head.content_length));
        return true;
    };
    // The body never grows past the limit: the first byte beyond it ends the read.
    handlers.on_chunk = [&got](std::string_view chunk) {
        // Written as a subtraction because the body never exceeds the limit, so it cannot wrap.
        // With a limit of 10 and 8 bytes held, a chunk of 2 still fits and one of 3 is refused.
        if (chunk.size() > kWebImageLimit - got.body.size()) {
            got.refusal = std::string(kWebTooBigError);
            return false;
        }
        got.body.append(chunk);
        return true;
    };
    return handlers;
}

}  // namespace

base::Result<WebImage> web_image_fetch(const WebImageFetchArgs& args, const WebFetchOptions& options) {
    const std::string_view address = base::text::trim_unicode(args.url);
    if (!address.starts_with("http://") && !address.starts_with("https://")) {
        return base::fail(std::string(kWebSchemeError));
    }
    net::HttpRequest request;
    request.client = options.client ? options.client : net::service_client_default();
    request.url = std::string(address);
    request.headers = {{"Accept", std::string(kWebImageAccept)}};
    request.total_timeout = options.timeout;
    request.protocols = "http,https";

    Gathered got;
    net::StreamHandlers handlers = gather_into(got);
    auto done = net::perform(request, handlers);
    // Comes before the test of the transfer, so that a stop made by a handler is answered with its
    // own reason and not with a general network text.
    if (got.refusal) return base::fail(std::move(*got.refusal));
    if (!done) return base::fail("web:net:" + net::user_failure_detail(done.error()));

    std::string mime;
    // The bytes outrank the header: a PNG served as "application/octet-stream" is still answered
    // as "image/png".
    if (auto sniffed = sniff_image_mime(got.body)) {
        mime = *sniffed;
    } else if (got.header_type.size() >= 6 && got.header_type.starts_with("image/")) {
        // Lets through image types the sniffer does not know, such as "image/tiff", on the
        // server's word.
        mime = got.header_type;
    } else {
        return base::fail(std::string(kWebNotImageError));
    }
    return WebImage{base::base64::encode(got.body), std::move(mime)};
}

}  // namespace qn::files
