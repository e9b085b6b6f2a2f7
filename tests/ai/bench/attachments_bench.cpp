// A message with several large photos attached, loaded for the model twice:
// cold (each decoded, reduced and encoded) and again from the picture cache.
// Prints both times; fails only on a wrong result. Arguments: the number of
// pictures, their width and height.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ai/chat_attachments.h"
#include "ai/doc_fixtures.h"
#include "ai/model_pictures.h"
#include "ai/picture_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using qn::base::json::Value;

// The steady clock does not jump when the system time is set, so the difference is real elapsed
// time.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every loaded entry a JPEG picture.
bool all_pictures(const Value& messages, std::size_t count) {
    // Only the first message is looked at, since main builds just one.
    const Value& loaded = messages[0]["loaded"];
    if (!loaded.is_array() || loaded.size() != count) return false;
    for (const auto& entry : loaded) {
        if (entry["kind"] != "image" || entry["mime"] != "image/jpeg" || entry["b64"].get<std::string>().empty()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 8;
    const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
    const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qn-attachments-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    Value files = Value::array();
    for (int i = 0; i < count; ++i) {
        const std::string bytes = qn::ai::testing::encoded_picture(
            width, height, 3,
            [i](int x, int y, int b) { return static_cast<std::uint8_t>((x * (3 + i) + y * 5 + b * 71 + (x ^ y) % 13) & 0xFF); },
            ".jpg[Q=90]");
        const fs::path path = dir / ("photo-" + std::to_string(i) + ".jpg");
        qn::ai::testing::write_bytes(path, bytes);
        files.push_back({{"kind", "image"}, {"name", path.filename().string()}, {"path", path.string()}});
    }
    const Value messages = Value::array({{{"files", files}, {"role", "user"}, {"text", "что на фото?"}}});

    // Both passes must share this cache, and the cold pass must run first, or the second time
    // would measure nothing new.
    qn::ai::ImageCache cache;
    const auto cold_start = Clock::now();
    const Value cold = qn::ai::messages_with_loaded_files(messages, cache);
    const double cold_s = seconds_since(cold_start);
    const auto warm_start = Clock::now();
    const Value warm = qn::ai::messages_with_loaded_files(messages, cache);
    const double warm_s = seconds_since(warm_start);
    // The times are already taken, and removing the files before the check leaves nothing behind
    // on the failing path either.
    fs::remove_all(dir);

    // Comparing the whole values covers the encoded data too, so checking the cold result for
    // pictures is enough for both.
    if (!all_pictures(cold, static_cast<std::size_t>(count)) || warm != cold) {
        std::fprintf(stderr, "wrong result: the pictures did not load the same both times\n");
        return 1;
    }
    // The default 4000 by 3000 gives 12.0. The cast comes first so that the product is not
    // computed in int.
    const double mp = static_cast<double>(width) * height / 1e6;
    std::printf("%d pictures of %.1f MP: cold %.3f s (%.0f ms each), from the cache %.4f s; cache holds %.1f MiB\n", count,
                mp, cold_s, cold_s * 1000 / count, warm_s, static_cast<double>(cache.total()) / (1 << 20));
    return 0;
}
