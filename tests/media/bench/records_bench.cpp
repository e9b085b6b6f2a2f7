// A timeline of 8,000 clips, each with two keyframe tracks of 50 pairs: the
// strict parse of its text, then reading the clip list in place and handed
// over. Prints the best of several runs of each.
//
//   qn_records_bench [--clips N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "media/records/export_clip.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = qn::base::json;

// One track as a JSON array of [time, value] pairs, 0.04 s apart from the clip's start on the
// timeline. Values repeat every seven keys: a scale of 10 runs from 0.125 to 60.125.
std::string track(int clip, double scale) {
    std::string out = "[";
    for (int k = 0; k < 50; ++k) {
        if (k > 0) out += ',';
        out += fmt::format("[{},{}]", clip * 4.0 + k * 0.04, scale * (k % 7) + 0.125);
    }
    return out + "]";
}

std::string timeline(int clips) {
    std::string out = "[";
    for (int c = 0; c < clips; ++c) {
        if (c > 0) out += ',';
        // Doubled braces are how fmt writes a literal one. The two tracks go in as ready JSON
        // text, hence no quotes around their places.
        out += fmt::format(
            R"({{"path":"/media/clip-{}.mp4","kind":"video","in":{},"out":{},"at":{},"speed":1,"volume":0.8,)"
            R"("muted":false,"fade_in":0,"fade_out":0.25,"x":{},"y":-12.5,"scale":1.05,"opacity":0.9,)"
            R"("fx":"eq=contrast=1.1,","key":"c{}","kf":{{"x":{},"opacity":{}}}}})",
            c, c * 0.5, c * 0.5 + 4, c * 4.0, c % 100, c, track(c, 10), track(c, 0.1));
    }
    return out + "]";
}

// Calls the body exactly `runs` times. The handed-over measurement depends on that, as it has one
// prepared copy per call.
template <class Body>
double best_ms(int runs, Body body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int clips = 8000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--clips") clips = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string text = timeline(clips);
    // Parsed once outside the timing and kept const, so the in-place runs all read the same tree.
    const json::Value value = *json::parse(text);

    // The discarded result is destroyed inside the body, so freeing the tree is part of the time.
    // The same holds for the clip lists in the two measurements below.
    const double parse_ms = best_ms(runs, [&] { (void)json::parse(text); });
    std::size_t read_count = 0;
    const double read_ms = best_ms(runs, [&] { read_count = qn::media::read_export_clips(value)->size(); });
    // The handed-over road consumes its value: each run gets a fresh copy,
    // made outside the timing.
    std::vector<json::Value> copies(runs, value);
    // Index of the next unused copy. It moves on with every call, so no run is given a value that
    // was already moved from.
    std::size_t taken = 0;
    std::size_t parsed_count = 0;
    const double handed_ms = best_ms(runs, [&] { parsed_count = qn::media::parse_export_clips(std::move(copies[taken++]))->size(); });

    // Compares the full lists from both roads, outside the timing; equal counts alone would not
    // show a field read differently.
    const bool agree = *qn::media::read_export_clips(value) == *qn::media::parse_export_clips(value);
    std::printf("timeline text: %.1f MiB, %d clips, 2 tracks of 50 pairs each\n", text.size() / 1048576.0, clips);
    std::printf("strict parse of the text:         %8.2f ms\n", parse_ms);
    std::printf("read_export_clips (in place):     %8.2f ms  (%.2f of the parse)\n", read_ms, read_ms / parse_ms);
    std::printf("parse_export_clips (handed over): %8.2f ms  (%.2f of the parse)\n", handed_ms, handed_ms / parse_ms);
    // The counts are those of the last run of each road, and both must match the number of clips
    // written into the text.
    if (read_count != static_cast<std::size_t>(clips) || parsed_count != static_cast<std::size_t>(clips) || !agree) {
        std::fprintf(stderr, "the roads disagree or lost clips\n");
        return 1;
    }
    return 0;
}
