// The diagnostic snapshot and report scrubbing on large inputs: collect_diag
// over a full log of 200 entries with long details, actionlog_diag_info over
// 2,000 entries that force quarter cuts, and scrub_user_name over 1 MiB of
// mixed text against a plain copy of the same text. Prints the medians; it
// checks only that the answers are sound, never a time.
//
//   qn_diag_bench [--runs N]   (N runs of each step; 5, and 7 for the scrub, by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "bench/bench_tools.h"
#include "support/actionlog.h"
#include "support/diag.h"
#include "support/scrub.h"

namespace {

using qn::bench::median_ms;

std::string long_detail(std::size_t i) {
    std::string detail;
    for (int pair = 0; pair < 4; ++pair) {
        if (!detail.empty()) detail += ' ';
        detail += "k" + std::to_string(pair) + "_" + std::to_string(i % 97) + "=" + std::string(30, 'a' + pair);
    }
    return detail;
}

std::vector<qn::support::ActionEntry> entries(std::size_t count) {
    std::vector<qn::support::ActionEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({static_cast<std::int64_t>(1'700'000'000'000 + i), "edit", "cmd", "edit.clip_move", long_detail(i), i % 3 != 0});
    }
    return out;
}

std::string mixed_text(std::size_t bytes) {
    const char* pieces[] = {"Ошибка при чтении файла ", "C:\\Users\\someone\\Documents\\project.qnd ",
                            "see https://example.com/a/b?key=secret#frag ", "/home/someone/.config/x.json ",
                            "plain words and numbers 1/2/3 ", "(asset://localhost/%2Fhome%2Fa.png) ",
                            "/v1/presence?token=1 ", "someone did something\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[i % std::size(pieces)];
    text.resize(bytes);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 0;  // 0: each step's own count
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const auto runs_or = [&](int own) { return runs > 0 ? runs : own; };
    int failures = 0;
    for (const auto& entry : entries(200)) qn::support::actionlog_record(entry);
    std::size_t actions = 0;
    const double collect = median_ms(runs_or(5), [&] {
        auto v = qn::support::collect_diag_wait("edit", qn::base::json::Value::object(), std::chrono::seconds(60));
        actions = v ? (*v)["actions"].size() : 0;
    });
    if (actions != 200) {
        std::printf("collect_diag kept %zu actions of 200\n", actions);
        ++failures;
    }

    const auto many = entries(2000);
    const std::string os(200'000, 'o');  // forces the quarter cuts
    std::size_t kept = 0;
    std::size_t bytes = 0;
    const double info = median_ms(runs_or(5), [&] {
        auto v = qn::support::actionlog_diag_info("edit", qn::base::json::Value::object(), os, "GPU", many);
        kept = v["actions"].size();
        bytes = qn::base::json::write(v).size();
    });
    if (bytes > qn::support::kDiagMaxBytes) {
        std::printf("actionlog_diag_info answered %zu bytes\n", bytes);
        ++failures;
    }

    const std::string text = mixed_text(1 << 20);
    std::size_t scrubbed = 0;
    const double scrub = median_ms(runs_or(7), [&] { scrubbed = qn::support::scrub_user_name(text).size(); });
    std::size_t copied = 0;
    const double copy = median_ms(runs_or(7), [&] {
        std::string plain(text.size(), '\0');
        std::memcpy(plain.data(), text.data(), text.size());
        copied = plain.size();
    });
    if (scrubbed == 0 || copied != text.size()) ++failures;

    std::printf("collect_diag, 200 entries with long details: %.2f ms\n", collect);
    std::printf("actionlog_diag_info, 2000 entries cut to %zu (%zu bytes): %.2f ms\n", kept, bytes, info);
    std::printf("scrub_user_name over 1 MiB: %.2f ms; plain copy %.3f ms; ratio %.0f\n", scrub, copy,
                copy > 0 ? scrub / copy : 0.0);
    return failures == 0 ? 0 : 1;
}
