/*
 * Turns a request path into a complete response from an asset table. The path is first resolved to
 * one the table holds, then the entry is decompressed, its content type is worked out, and an HTML
 * page gets its policy header last. A missing page and a stream that does not decompress both come
 * back as plain-text responses, not as errors. Nothing is kept between requests: each call works
 * from its arguments and the constant lookup tables.
 */
#include "config/asset_serving.h"

#include <array>
#include <utility>

#include "config/asset_codec.h"
#include "config/security.h"

namespace qn::config {
namespace {

constexpr std::string_view index_page = "/index.html";

struct Signature {
    std::size_t offset;
    // Written with the sv suffix because some marks contain zero bytes. A plain literal turned
    // into a view ends at the first zero, so "\0asm" would become an empty mark that fits all
    // content.
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Magic numbers at fixed offsets; WebP needs a second mark after the RIFF size.
constexpr std::array<Signature, 11> signatures{{
    {0, "\0asm"sv, "application/wasm"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "wOFF"sv, "font/woff"},
    {0, "\0\1\0\0"sv, "font/ttf"},
    {0, "true"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},
}};

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

// Keys are lower case without the dot, the form extension_of returns, because the lookup compares
// them exactly.
constexpr std::array<ExtensionType, 22> extension_types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
}};

std::string_view type_by_signature(std::string_view content) {
    for (const Signature& sig : signatures) {
        // The length test comes first because substr throws when the offset lies past the end: 5
        // bytes of content fail 5 >= 8 + 4 for WebP and are not sliced.
        if (content.size() >= sig.offset + sig.magic.size() && content.substr(sig.offset, sig.magic.size()) == sig.magic) {
            if (sig.type == "image/webp" && !content.starts_with("RIFF")) {
                continue;
            }
            return sig.type;
        }
    }
    return {};
}

std::string_view type_by_extension(std::string_view extension) {
    for (const ExtensionType& row : extension_types) {
        if (row.extension == extension) {
            return row.type;
        }
    }
    return {};
}

// Gives the path the leading "/" that table keys have: "" and "/" become "/index.html", "app.js"
// becomes "/app.js".
std::string normalised(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") {
        return std::string(index_page);
    }
    if (request_path.starts_with('/')) {
        return std::string(request_path);
    }
    return "/" + std::string(request_path);
}

bool has_entry(const AssetTable& table, const std::string& path) { return table.find(path).has_value(); }

AssetResponse failure(int status, std::string text, const std::map<std::string, std::string>& startup_headers) {
    AssetResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::move(text);
    response.headers = startup_headers;
    return response;
}

}  // namespace

std::string resolve_asset_path(const AssetTable& table, std::string_view request_path) {
    const std::string path = normalised(request_path);
    const std::string dir_page = path.ends_with('/') ? path + "index.html" : path + "/index.html";
    // The order decides between similar names: "/docs" tries "/docs", "/docs.html",
    // "/docs/index.html" and finally "/index.html", so an exact file wins over a page.
    for (const std::string& candidate : {path, path + ".html", dir_page, std::string(index_page)}) {
        if (has_entry(table, candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string content_type_for(std::string_view path, std::string_view content) {
    const std::string extension = extension_of(path);
    if (extension != "svg") {
        if (const std::string_view type = type_by_signature(content); !type.empty()) {
            return std::string(type);
        }
    }
    if (const std::string_view type = type_by_extension(extension); !type.empty()) {
        return std::string(type);
    }
    return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path, const std::string& csp_text,
                          const std::map<std::string, std::string>& startup_headers) {
    const std::string path = resolve_asset_path(table, request_path);
    if (path.empty()) {
        return failure(404, "not found", startup_headers);
    }
    // The entry can be dereferenced without a check, since resolve_asset_path returns a non-empty
    // path only after finding it in this table.
    const std::optional<AssetEntry> entry = table.find(path);
    base::Result<std::string> content = AssetTable::load(*entry);
    if (!content) {
        return failure(500, content.error().message, startup_headers);
    }
    AssetResponse response;
    response.content_type = content_type_for(path, *content);
    response.body = std::move(*content);
    response.headers = startup_headers;
    // Done after the startup headers are copied, so the composed policy replaces a startup header
    // of the same name. The comparison is exact: adding a charset to the type in extension_types
    // would drop the policy.
    if (response.content_type == "text/html" && !csp_text.empty()) {
        response.headers["Content-Security-Policy"] = compose_page_csp(csp_text, table, path);
    }
    return response;
}

}  // namespace qn::config
