/*
 * Turns a request's headers and body into the source, drop and frame messages handed to
 * gpu_export_send. The typed readers go through header_text, so a value with a forbidden byte acts
 * like an absent header for them too. Required numbers fail with an error naming their header,
 * while the two JSON lists fall back to empty. Both commands return at the first check that fails.
 */
#include "gpuexport/request_parts.h"

#include <charconv>
#include <limits>

#include "base/number_like.h"
#include "base/text.h"

namespace qn::gpuexport {

namespace {

constexpr std::string_view body_not_bytes = "тело не байтами";

// An empty value passes, so header_text reports it as present; decimal is what then refuses it for
// the numeric headers.
bool visible(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 32 || byte > 126)) return false;
    }
    return true;
}

base::Error header_error(std::string_view name) { return base::Error{"заголовок " + std::string(name)}; }

// Digits only after the sign, the whole text read, within T's range.
template <class T>
std::optional<T> decimal(std::string_view text, bool minus_allowed) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // This also refuses a second sign: from_chars would take the minus left over from "+-5" when T
    // is signed.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // The minus is put back before parsing because the lowest int64, -9223372036854775808, has no
    // positive counterpart that could be read first and negated afterwards.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    T value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too large for T end here: 4294967296 read as a std::uint32_t sets the out-of-range
    // error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> json_u32(const base::json::Value& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    // Read at 64 bits first, so that 4294967296 meets the range check instead of wrapping to 0 in
    // the cast.
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<base::json::Value> header_json(const RequestHeaders& headers, std::string_view name) {
    const auto text = header_text(headers, name);
    if (!text) return std::nullopt;
    auto value = base::json::parse(*text);
    if (!value || !value->is_array()) return std::nullopt;
    return std::move(*value);
}

}  // namespace

// The view points into the map's own string, so it holds only while `headers` lives unchanged.
// Keys are compared one by one because the map tells letter cases apart. If both "X-Fmt" and
// "x-fmt" are present, the uppercase one sorts first and decides alone, even when its value is
// unreadable.
std::optional<std::string_view> header_text(const RequestHeaders& headers, std::string_view name) {
    const std::string wanted = base::text::lowercase_ascii(name);
    for (const auto& [key, value] : headers) {
        if (base::text::lowercase_ascii(key) != wanted) continue;
        if (!visible(value)) return std::nullopt;
        return std::string_view(value);
    }
    return std::nullopt;
}

base::Result<std::uint32_t> header_u32(const RequestHeaders& headers, std::string_view name) {
    const auto text = header_text(headers, name);
    const auto value = text ? decimal<std::uint32_t>(*text, false) : std::nullopt;
    if (!value) return std::unexpected(header_error(name));
    return *value;
}

base::Result<std::int64_t> header_i64(const RequestHeaders& headers, std::string_view name) {
    const auto text = header_text(headers, name);
    const auto value = text ? decimal<std::int64_t>(*text, true) : std::nullopt;
    if (!value) return std::unexpected(header_error(name));
    return *value;
}

// All or nothing: [[7,"a"],[8]] gives an empty list, not the one good pair, and the caller cannot
// tell this from an absent header.
NativeVids header_vids(const RequestHeaders& headers) {
    const auto value = header_json(headers, "x-vids");
    if (!value) return {};
    NativeVids vids;
    for (const auto& pair : *value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[1].is_string()) return {};
        const auto handle = json_u32(pair[0]);
        if (!handle) return {};
        vids.emplace_back(*handle, pair[1].get<std::string>());
    }
    return vids;
}

std::vector<std::uint32_t> header_drop(const RequestHeaders& headers) {
    const auto value = header_json(headers, "x-drop");
    if (!value) return {};
    std::vector<std::uint32_t> handles;
    for (const auto& element : *value) {
        const auto handle = json_u32(element);
        // One bad element discards the handles gathered so far, so [3,"x"] drops nothing.
        if (!handle) return {};
        handles.push_back(*handle);
    }
    return handles;
}

base::Result<DecodeMode> header_form(const RequestHeaders& headers) {
    const auto format = header_text(headers, "x-fmt");
    // The format is compared exactly, so "RGBA" in capitals is an error, while an unreadable value
    // counts as absent and means RGBA.
    if (!format || *format == "rgba") return DecodeMode{};
    if (*format != "yuv420p") return std::unexpected(header_error("x-fmt"));
    DecodeMode form{true, false, 1};
    // Presence is tested separately because header_u32 fails on an absent header, and here absence
    // has to keep the default 1.
    if (header_text(headers, "x-matrix")) {
        auto matrix = header_u32(headers, "x-matrix");
        if (!matrix) return std::unexpected(matrix.error());
        form.matrix = *matrix;
    }
    const auto range = header_text(headers, "x-range").value_or("tv");
    if (range != "tv" && range != "pc") return std::unexpected(header_error("x-range"));
    form.full = range == "pc";
    return form;
}

base::Result<std::vector<std::uint8_t>> request_body_bytes(const GpuRequest& request) {
    // The JSON value wins when both bodies are set; with neither, the result is an empty body and
    // not an error.
    if (request.json) {
        auto bytes = base::json_byte_array(*request.json);
        if (!bytes) return base::fail(std::string(body_not_bytes));
        return std::move(*bytes);
    }
    if (!request.raw) return std::vector<std::uint8_t>{};
    return std::vector<std::uint8_t>(request.raw->begin(), request.raw->end());
}

base::Result<void> gpu_export_source(const GpuExportState& state, const GpuRequest& request) {
    const std::string job(header_text(request.headers, "x-job").value_or(""));
    SourceMsg source;
    // `fields` and `names` are paired by index, so both arrays and the loop bound must change
    // together. The body is converted only after the numbers and the form have passed, which makes
    // a bad header the error reported when both are wrong.
    std::uint32_t* fields[] = {&source.handle, &source.width, &source.height};
    const std::string_view names[] = {"x-handle", "x-w", "x-h"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = header_u32(request.headers, names[i]);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
    }
    auto form = header_form(request.headers);
    if (!form) return std::unexpected(form.error());
    source.form = *form;
    auto bytes = request_body_bytes(request);
    if (!bytes) return std::unexpected(bytes.error());
    source.pixels = std::move(*bytes);
    return gpu_export_send(state, job, std::move(source));
}

base::Result<void> gpu_export_frame(const GpuExportState& state, const GpuRequest& request) {
    const std::string job(header_text(request.headers, "x-job").value_or(""));
    auto n = header_i64(request.headers, "x-n");
    if (!n) return std::unexpected(n.error());
    NativeVids vids = header_vids(request.headers);
    std::vector<std::uint32_t> drop = header_drop(request.headers);
    // Drops travel as their own message ahead of the frame, and only when there are any. A failed
    // send ends the call before the body is looked at.
    if (!drop.empty()) {
        if (auto sent = gpu_export_send(state, job, DropMsg{std::move(drop)}); !sent) return sent;
    }
    auto body = request_body_bytes(request);
    if (!body) return std::unexpected(body.error());
    return gpu_export_send(state, job, FrameMsg{*n, std::move(*body), std::move(vids)});
}

}  // namespace qn::gpuexport
