/*
 * Builds journal lines from the page's text and forwards the clipboard questions to the platform.
 * The log functions clean or cut the text, then hand one finished line to the push callback; with
 * an empty callback they write nothing and still succeed.
 */
#include "app/desktop/shell_bodies.h"

#include "base/text.h"
#include "platform/clipboard.h"

namespace qn::app {

namespace {

constexpr std::size_t canvas_code_chars = 40;
constexpr std::size_t canvas_detail_chars = 160;
constexpr std::size_t audio_label_chars = 120;
constexpr std::size_t gen_key_chars = 8;

bool code_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'.' || c == U':' || c == U'-';
}

bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string clean_canvas_code(std::string_view code) {
    std::string out;
    // The output's byte size can serve as the character count because only ASCII is kept. Dropped
    // characters do not use up the limit: "A b-1" gives "b-1".
    for (std::size_t pos = 0; pos < code.size() && out.size() < canvas_code_chars;) {
        auto d = base::text::decode_at(code, pos);
        // Undecodable bytes are skipped, and the cast loses nothing since code_char admits ASCII
        // only.
        if (d.valid && code_char(d.scalar)) out += static_cast<char>(d.scalar);
        pos += d.length;
    }
    return out;
}

std::string clean_canvas_detail(std::string_view detail) {
    std::string out;
    // Counted apart from out.size(), which is in bytes: 160 Cyrillic letters take 320 bytes in
    // UTF-8.
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < detail.size() && kept < canvas_detail_chars;) {
        auto d = base::text::decode_at(detail, pos);
        // Must advance before the control test, or its continue would meet the same character
        // forever.
        pos += d.length;
        // Line breaks are control characters too, so the detail stays on one line: "a", newline,
        // "b" becomes "ab".
        if (control_char(d.scalar)) continue;
        base::text::append_utf8(out, d.scalar);
        ++kept;
    }
    return out;
}

std::string audio_missing_line(std::string_view label) {
    return "звук: выбранного устройства вывода «" + std::string(base::text::cut_chars(label, audio_label_chars)) +
           "» нет — играет системное по умолчанию";
}

std::string gen_result_line(std::string_view key, std::string_view name, std::uint64_t size) {
    return "генерация уложена: ключ " + std::string(base::text::cut_chars(key, gen_key_chars)) + " → " +
           std::string(name) + ", " + std::to_string(size) + " Б";
}

base::Result<void> log_audio_missing(const LabelArgs& args, const JournalPush& push) {
    if (push) push(audio_missing_line(args.label));
    return {};
}

base::Result<void> log_canvas_diag(const CanvasDiagArgs& args, const JournalPush& push) {
    const std::string code = clean_canvas_code(args.code);
    if (code.empty() || !push) return {};
    push("холст: " + code + " — " + clean_canvas_detail(args.detail));
    return {};
}

base::Result<void> log_gen_result(const GenResultArgs& args, const JournalPush& push) {
    if (push) push(gen_result_line(args.key, args.name, args.size));
    return {};
}

std::uint32_t clipboard_seq() { return platform::clipboard_seq(); }

void read_clipboard_file_paths(std::function<void(base::Result<std::vector<std::string>>)> done) {
    platform::read_clipboard_file_paths(std::move(done));
}

}  // namespace qn::app
