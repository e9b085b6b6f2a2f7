#pragma once
// The parameters and payloads of gpu_export_source and gpu_export_frame:
// request headers (names without letter case, values of visible ASCII and
// tabs only, anything else counting as missing) and a body that is raw
// bytes or, through the JSON channel, a JSON array of bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "gpuexport/gpu_export_state.h"

namespace qn::gpuexport {

using RequestHeaders = std::map<std::string, std::string>;

struct GpuRequest {
    RequestHeaders headers;
    std::optional<std::string> raw;          // the raw body
    std::optional<base::json::Value> json;   // the JSON channel's argument value
};

// The header's value when present and made of bytes 32–126 and tabs.
std::optional<std::string_view> header_text(const RequestHeaders& headers, std::string_view name);

// An optional "+" and digits within u32: "заголовок {name}" otherwise.
base::Result<std::uint32_t> header_u32(const RequestHeaders& headers, std::string_view name);
// An optional sign and digits within i64: "заголовок {name}" otherwise.
base::Result<std::int64_t> header_i64(const RequestHeaders& headers, std::string_view name);
// JSON arrays; anything malformed is the empty list.
NativeVids header_vids(const RequestHeaders& headers);
std::vector<std::uint32_t> header_drop(const RequestHeaders& headers);

// The pixel form of a source: RGBA when "x-fmt" is absent or "rgba";
// "yuv420p" is I420 planes converted with "x-matrix" (1 BT.709 when absent,
// 0 BT.601, 2 BT.2020) and "x-range" ("tv" limited when absent, "pc" full).
// Anything else: "заголовок {name}".
base::Result<DecodeMode> header_form(const RequestHeaders& headers);

// Raw bytes as they are; a JSON value only as an array of bytes, else
// "тело не байтами".
base::Result<std::vector<std::uint8_t>> request_body_bytes(const GpuRequest& request);

// The two message commands, in their order of checks.
base::Result<void> gpu_export_source(const GpuExportState& state, const GpuRequest& request);
base::Result<void> gpu_export_frame(const GpuExportState& state, const GpuRequest& request);

}  // namespace qn::gpuexport
