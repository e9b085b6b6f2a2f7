#pragma once
// Turning an export's codec id and quality settings into encoder names and
// encoder options. Codec ids match in any ASCII letter case but are never
// trimmed; encoder names, rate modes, extensions and colour-tag names match
// exactly. All but pick_av1_encoder are pure and never fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/encoder/media_env.h"
#include "media/records/export_spec.h"

namespace qn::media {

// "h265", "hevc" or "h265mov".
bool is_hevc(std::string_view codec);
bool is_mov_codec(std::string_view codec);
// "wav", "mp3", "m4a", "flac" or "opus".
bool is_audio_only_format(std::string_view codec);
bool is_prores4444(std::string_view codec);
bool codec_supports_alpha(std::string_view codec);

// The software encoder of a codec id; "libx264" for every id it does not
// know, the empty one included. For the image ids and the sound-only ids
// the name is only a fall-back: their options come from elsewhere.
std::string_view encoder_for_codec(std::string_view codec);

// "libsvtav1" when the build lists it as a word of its own, else
// "libaom-av1" when listed, else `fallback` (also when the tool cannot start
// or does not answer within the check limit). Runs the tool on every call.
std::string pick_av1_encoder(const MediaEnv& env, const std::filesystem::path& ffmpeg, std::string_view fallback);

// "cbr", "vbr" or "vbr2" when the export settings ask for exactly that and carry a
// bitrate; "quality" otherwise.
std::string_view effective_rate_mode(const ExportSpec& spec);
bool encoder_supports_rate_mode(std::string_view encoder, std::string_view mode);

// The constant-quality options of an encoder family, or "-b:v" "{bitrate}k"
// when a bitrate is given.
std::vector<std::string> encoder_quality_args(std::string_view encoder, std::uint32_t quality,
                                              std::optional<std::uint32_t> bitrate);

std::string_view hw_output_pix_fmt(std::string_view encoder, bool ten_bit);

// Options of a still-image output; `extension` is what image_sequence_ext gives.
std::vector<std::string> image_output_args(std::string_view extension, std::uint32_t quality, bool alpha);

// The "-profile:v" value of prores_ks: "0" to "5", "2" for anything unknown.
std::string_view prores_profile_number(std::string_view profile);

// Eight texts: the tags of "709full", of "srgb", or the default BT.709
// limited-range ones for any other text.
std::vector<std::string> color_tag_args(std::string_view color_tags);

// "192k" for 0, else the rate clamped to 64..320 followed by "k".
std::string audio_bitrate_arg(std::uint32_t kbps);

}  // namespace qn::media
