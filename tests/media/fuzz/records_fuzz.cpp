// Reads the input as JSON and then as every export record on both roads:
// nothing may crash, leak or misbehave, and the roads must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "media/records/clip_parts.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"
#include "media/records/probe_info.h"

namespace {

namespace json = qn::base::json;
namespace media = qn::media;

// Takes one value down both roads of a record: `read` borrows it, `parse` gets a Value of its own
// to consume. The explicit copy keeps the caller's value whole for the next record. T needs an
// operator==.
template <class T>
void both_roads(const char* name, const json::Value& value, qn::base::Result<T> (*read)(const json::Value&),
                qn::base::Result<T> (*parse)(json::Value)) {
    auto in_place = read(value);
    auto handed = parse(json::Value(value));
    // Comparing has_value first guards what follows: past the && both roads succeeded or both
    // failed, so the dereferences and the error reads each find what they ask for. Failures must
    // match to the exact message.
    const bool agree = in_place.has_value() == handed.has_value() &&
                       (in_place ? *in_place == *handed : in_place.error().message == handed.error().message);
    if (!agree) {
        std::fprintf(stderr, "the roads disagree on %s\n", name);
        // The abort is what makes the fuzzer report the input; a plain return would let the
        // disagreement pass.
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Input that is not JSON ends the run normally, since no record can be read from it.
    if (!value) return 0;
    // The same value goes to every reader whatever its shape, so the refusals are compared as well
    // as the successes.
    both_roads("spec", *value, media::read_export_spec, media::parse_export_spec);
    both_roads("clips", *value, media::read_export_clips, media::parse_export_clips);
    both_roads("clip", *value, media::read_export_clip, media::parse_export_clip);
    both_roads("adjust", *value, media::read_export_adjusts, media::parse_export_adjusts);
    both_roads("imgs", *value, media::read_fx_images, media::parse_fx_images);
    both_roads("fx_segs", *value, media::read_fx_segs, media::parse_fx_segs);
    both_roads("matte_segs", *value, media::read_matte_segs, media::parse_matte_segs);
    both_roads("trkmat", *value, media::read_trk_mat, media::parse_trk_mat);
    both_roads("gen", *value, media::read_gen_spec, media::parse_gen_spec);
    both_roads("seq", *value, media::read_seq_spec, media::parse_seq_spec);
    both_roads("kf", *value, media::read_key_tracks, media::parse_key_tracks);
    both_roads("loud", *value, media::read_loud_stats, media::parse_loud_stats);
    std::string probe;
    // The probe has a single road, so nothing is compared: parsing and writing the result only
    // have to run through.
    media::write_probe_info(media::parse_probe_json(*value), probe);
    return 0;
}
