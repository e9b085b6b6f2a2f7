/*
 * Finds the hardware encoders that really work here by trying each listed one. hw_encoders_working
 * builds a key from the executable's path, its modification time and a driver stamp, answers from
 * a one-entry cache when the key matches, and otherwise runs the trials one after another. The
 * stamp is plain text gathered from device nodes, module folders and libraries; it is only
 * compared for equality.
 */
#include "media/encoder/encoder_probe.h"

#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "media/encoder/encoder_listing.h"
#include "media/encoder/encoder_test.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

struct Probe {
    fs::path ffmpeg;
    std::optional<fs::file_time_type> modified;
    std::string drivers;
    std::vector<std::string> working;
};

// Guards probe_cache and is held just for a lookup or a store. Where both locks are needed,
// probe_mutex is taken first.
std::mutex probe_cache_mutex;
std::optional<Probe> probe_cache;
// Held across a probe so that two callers never try the same encoders at once.
std::mutex probe_mutex;

std::optional<fs::file_time_type> probed_file_time(const fs::path& path) {
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

// Adds one line of path, time and, for a regular file, size. A missing path adds nothing, so its
// coming or going changes the stamp. Links are followed: a library link pointed at another file
// shows that file's time and size.
void stamp_path(std::string& stamp, const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) return;
    stamp += path.string();
    if (const auto time = probed_file_time(path)) stamp += ":" + std::to_string(time->time_since_epoch().count());
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(path, error);
        if (!error) stamp += ":" + std::to_string(size);
    }
    stamp += '\n';
}

// /proc files have no useful times; their text names the loaded driver.
void stamp_text(std::string& stamp, const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::array<char, 4096> buffer{};
    // A text shorter than the buffer puts the stream in a failed state, which is expected; gcount
    // still tells how many bytes arrived.
    in.read(buffer.data(), buffer.size());
    stamp += path.string() + "=" + std::string(buffer.data(), static_cast<std::size_t>(in.gcount())) + '\n';
}

// An empty list is a hit too, so a machine where no encoder works is not probed on each call.
std::optional<std::vector<std::string>> probe_hit(const fs::path& ffmpeg, const std::optional<fs::file_time_type>& modified,
                                               const std::string& drivers) {
    std::lock_guard lock(probe_cache_mutex);
    if (probe_cache && probe_cache->ffmpeg == ffmpeg && probe_cache->modified == modified && probe_cache->drivers == drivers) return probe_cache->working;
    return std::nullopt;
}

}  // namespace

std::string system_driver_stamp() {
    std::string stamp;
    for (const char* folder : {"/dev/dri", "/dev"}) {
        std::error_code error;
        // The error-code forms end the walk instead of throwing, so a folder that is absent or
        // cannot be read adds no entries.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Everything in /dev/dri counts, but in /dev just the nvidia nodes; other nodes come
            // and go there and would void the cache for nothing.
            if (std::string_view(folder) == "/dev/dri" || name.starts_with("nvidia")) stamp_path(stamp, it->path());
        }
    }
    for (const char* module : {"nvidia", "nvidia_drm", "amdgpu", "radeon", "i915", "xe"}) {
        stamp_path(stamp, fs::path("/sys/module") / module);
        stamp_text(stamp, fs::path("/sys/module") / module / "version");
    }
    stamp_text(stamp, "/proc/driver/nvidia/version");
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
        for (const char* library : {"libcuda.so.1", "libnvidia-encode.so.1", "libvpl.so.2", "libmfx.so.1", "libamfrt64.so.1"}) {
            stamp_path(stamp, fs::path(folder) / library);
        }
        // The time of a folder moves when an entry is added, removed or renamed in it, so the
        // files inside need no lines of their own.
        stamp_path(stamp, fs::path(folder) / "dri");
    }
    return stamp;
}

std::vector<std::string> hw_encoders_working(const MediaEnv& env, const fs::path& ffmpeg) {
    // The key is taken before the trials. If the executable or a driver changes during them, the
    // answer is stored under the old key and the next call probes again.
    const auto modified = probed_file_time(ffmpeg);
    const std::string drivers = env.driver_stamp ? env.driver_stamp() : system_driver_stamp();
    if (auto hit = probe_hit(ffmpeg, modified, drivers)) return *hit;
    std::lock_guard probing(probe_mutex);
    // A caller that waited for probe_mutex usually finds the answer just stored by the one before
    // it, and runs no trials.
    if (auto hit = probe_hit(ffmpeg, modified, drivers)) return *hit;
    std::vector<std::string> working;
    bool sure = true;
    for (const auto& name : hw_encoders_present(env, ffmpeg)) {
        // Three outcomes: true adds the name, false is a firm no that may be cached, and an error
        // leaves the encoder undecided. One error among three trials still returns the encoders
        // that worked, but nothing is stored.
        auto works = trial_encode(env, ffmpeg, name, "qn-enc-probe-");
        if (!works) sure = false;
        else if (*works) working.push_back(name);
    }
    // A trial that could not even start says nothing of the encoder: ask again next time.
    if (!sure) return working;
    std::lock_guard lock(probe_cache_mutex);
    probe_cache = Probe{ffmpeg, modified, drivers, working};
    return working;
}

}  // namespace qn::media
