// The media area of the command table: probing and the files the encoder
// tool derives from media.
#include <string>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "media/derived/audio_copy.h"
#include "media/derived/interpret.h"
#include "media/derived/poster.h"
#include "media/derived/proxies.h"
#include "media/derived/reverse_proxy.h"
#include "media/derived/share_copies.h"
#include "media/derived/strip_frames.h"
#include "media/derived/waveform.h"
#include "media/encoder/encoder_test.h"
#include "media/probe/probe_media.h"

namespace qn::app {

// Probing and the files the encoder tool derives from media.
void add_media_commands(CommandTable& table) {
    using namespace media;
    // The first type is what the page's arguments are read into, the second what the command
    // answers; both have to fit the function named at the end.
    table.add(tool_command<ProbeArgs, ProbeInfo>("ffmpeg_probe", ffmpeg_probe));
    table.add(tool_command<WaveformArgs, std::vector<double>>("ffmpeg_waveform", ffmpeg_waveform));
    table.add(tool_command<PosterArgs, std::string>("ffmpeg_poster", ffmpeg_poster));
    // Answers a list of strings, where the poster command above answers a single one.
    table.add(tool_command<StripFramesArgs, std::vector<std::string>>("ffmpeg_strip_frames", ffmpeg_strip_frames));
    table.add(tool_command<MakeProxyArgs, ProxyResult>("ffmpeg_make_proxy", ffmpeg_make_proxy));
    table.add(tool_command<AudioCopyArgs, std::string>("ffmpeg_audio_copy", ffmpeg_audio_copy));
    table.add(tool_command<TestEncoderArgs, bool>("ffmpeg_test_encoder", ffmpeg_test_encoder));
    // From here to the reverse proxy the page's name and the function's name can differ: the page
    // calls ffmpeg_share_video, the code runs share_video.
    table.add(tool_command<ShareVideoArgs, ShareVideoResult>("ffmpeg_share_video", share_video));
    // This command and the next share both argument and answer types, so exchanging their
    // functions would compile and go unnoticed until the page got the wrong copy.
    table.add(tool_command<ShareCopyArgs, std::string>("ffmpeg_to_mp4", convert_to_mp4));
    table.add(tool_command<ShareCopyArgs, std::string>("ffmpeg_share_proxy", share_proxy));
    table.add(tool_command<ReverseProxyArgs, std::string>("ffmpeg_reverse_proxy", ffmpeg_reverse_proxy));
    table.add(tool_command<InterpretArgs, InterpretResult>("ffmpeg_interpret", ffmpeg_interpret));
}

}  // namespace qn::app
