#pragma once
// Adjustment spans: effects that apply to a composite of several clips (an
// adjustment layer, the effects of a group). The `adjust` argument of the
// export commands and the `adjust` of a stored review montage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "media/records/clip_parts.h"
#include "media/records/record_fields.h"

namespace qn::media {

struct ExportAdjust {
    std::uint64_t after = 0;  // clips of the list below the span
    double at = 0;            // timeline time, seconds
    double dur = 0;
    std::string fx;
    std::optional<std::string> matte;
    std::vector<MatteSeg> matte_segs;  // timeline times
    std::vector<FxImage> imgs;
    std::vector<std::uint64_t> only;  // empty: everything below
    std::uint64_t before = 0;         // with `only`: where the layer range starts

    static constexpr std::string_view record_name = "ExportAdjust";
    static constexpr auto fields = std::tuple{
        record_field("after", &ExportAdjust::after, kind::Index{}, Presence::required),
        record_field("at", &ExportAdjust::at, kind::Number{}, Presence::required),
        record_field("dur", &ExportAdjust::dur, kind::Number{}, Presence::required),
        record_field("fx", &ExportAdjust::fx, kind::Text{}, Presence::required),
        record_field("matte", &ExportAdjust::matte, kind::Optional<kind::Text>{}),
        record_field("matte_segs", &ExportAdjust::matte_segs, kind::ListOf<MatteSeg>{}),
        record_field("imgs", &ExportAdjust::imgs, kind::ListOf<FxImage>{}),
        record_field("only", &ExportAdjust::only, kind::IndexList{}),
        record_field("before", &ExportAdjust::before, kind::Index{}),
    };
    bool operator==(const ExportAdjust&) const = default;

    static base::Result<ExportAdjust> from_json(const base::json::Value& value);
};

// The `adjust` argument as a self-decoding command argument.
struct ExportAdjustList {
    std::vector<ExportAdjust> items;
    static base::Result<ExportAdjustList> from_json(const base::json::Value& value);
};

std::optional<std::size_t> export_adjust_field(std::string_view key);

// An array of spans (possibly empty); the first refusal ends the read.
base::Result<std::vector<ExportAdjust>> read_export_adjusts(const base::json::Value& value);
base::Result<std::vector<ExportAdjust>> parse_export_adjusts(base::json::Value value);

}  // namespace qn::media
