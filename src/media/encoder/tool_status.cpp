/*
 * Gathers what the interface is told about the encoder tool into one FfmpegStatus and holds the
 * fixed licence notice. The search for the tool runs first, and both encoder lists are then asked
 * of the very ffmpeg path it found. If the search fails, the status goes back with its defaults
 * and at most an error text.
 */
#include "media/encoder/tool_status.h"

#include <array>

#include "base/path_text.h"
#include "base/text.h"
#include "media/encoder/encoder_listing.h"
#include "media/encoder/encoder_probe.h"
#include "media/encoder/resolution.h"
#include "net/settings.h"

namespace qn::media {

namespace {

// Built at run time because one line embeds net::maker_site(). The array size must follow the
// list: a larger number still compiles and adds blank lines at the end.
std::string notice_text() {
    const std::array<std::string, 24> lines = {
        "FFmpeg",
        "======",
        "",
        "Этот файл — сборка FFmpeg, свободной программы для работы с видео и",
        "звуком. Она НЕ является частью QN Veduzade: приложение только скачивает",
        "её по просьбе человека и запускает как отдельную программу.",
        "",
        "Это сборка FFmpeg-Builds, вариант linux64-gpl, собранная с ключами",
        "--enable-gpl --enable-version3. Поэтому она целиком распространяется под",
        "лицензией GNU General Public License версии 3 или, по выбору получателя,",
        "любой более поздней (GPL-3.0-or-later).",
        "",
        "Полный текст лицензии:",
        "https://www.gnu.org/licenses/gpl-3.0.html",
        "",
        "Исходный код этой сборки (FFmpeg, скрипты сборки и все вошедшие",
        "библиотеки):",
        std::string(net::maker_site()) + "/assets/ffmpeg/source/",
        "",
        "Исходный код FFmpeg:",
        "https://ffmpeg.org/download.html",
        "https://git.ffmpeg.org/ffmpeg.git",
        "",
        "Сайт проекта: https://ffmpeg.org",
    };
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

using base::path_text;

}  // namespace

FfmpegStatus ffmpeg_status(const MediaEnv& env, FfmpegState& state) {
    FfmpegStatus status;
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) {
        // The failure is told apart by its text, so a tool that is simply absent leaves `error`
        // null.
        if (tools.error().message != ffmpeg_not_found) status.error = tools.error().message;
        return status;
    }
    status.available = true;
    status.ffmpeg = path_text(tools->ffmpeg);
    status.ffprobe = path_text(tools->ffprobe);
    status.version = tools->version;
    status.origin = tools->origin;
    status.encoders = hw_encoders_working(env, tools->ffmpeg);
    // Software encoders are only looked up in the build's own listing; no trial encode is needed
    // to name them.
    status.sw = encoders_in_listing(SW_ENCODERS, list_ffmpeg_encoders(env, tools->ffmpeg));
    return status;
}

const std::string& ffmpeg_notice() {
    // Built on the first call and kept, so the returned reference stays valid until the program
    // ends.
    static const std::string text = notice_text();
    return text;
}

bool is_av1(std::string_view codec) { return base::text::lowercase_ascii(codec) == "av1"; }

}  // namespace qn::media
