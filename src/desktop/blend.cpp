/*
 * Finds a working Blender and uses it to turn .blend files into cached .glb previews. A search
 * asks candidates for their version in order of preference and takes the first that answers. A
 * preview is named by a hash of path, size and modification time, so a changed file gets a new
 * name and is converted afresh. Conversion writes a script and a partial file into the cache
 * folder, checks the result, and only then renames it to the preview name. Concurrent requests for
 * one name meet in a shared table of futures, whose lock is never held while Blender runs.
 */
#include "desktop/blend.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/ids.h"
#include "base/process.h"
#include "base/text.h"
#include "storage/atomic.h"
#include "storage/fingerprint.h"

namespace qn::desktop {

namespace fs = std::filesystem;

// The final printed line is matched word for word by printed_ok, so the two must change together.
// The header's extern declaration is what gives this constant external linkage; a namespace-level
// const would otherwise be private to its source.
const std::string_view kExportScript = R"QNPY(
# Writes the open .blend scene as one binary glTF file for the program's
# 3D area. Run by Blender in the background after it has opened the file:
#   blender --background --factory-startup FILE.blend --python THIS -- OUT.glb
import sys
import bpy
import addon_utils

argv = sys.argv[sys.argv.index("--") + 1:]
out = argv[0]

# The glTF add-on is switched on for this run only: the user's preferences
# are neither read (factory start-up) nor written.
try:
    addon_utils.enable("io_scene_gltf2", default_set=False, persistent=False)
except Exception as e:
    print("[blend] enable gltf:", e)

# Axes: the preview is read only by the program's own 3D area, which knows
# that a .blend source is Z-up and adds its own quarter turn. export_yup=True
# would bake a turn into the vertices (a tall box standing along Z would lie
# along Y in the .glb), and the same file is later appended into Blender,
# where it would be turned a second time. So the .glb keeps Blender's Z-up
# coordinates, against the glTF convention of Y up.
# The whole scene goes out, whatever is selected; modifiers are applied so
# that the preview shows what a render would show, and materials travel
# packed into the one file. The program judges the run by the last line
# below and by the file's first bytes: a run that stops early, or a file
# Blender cannot open, leaves no preview behind, and the last lines of the
# output become the message the user reads. Nothing else lands beside it.
bpy.ops.export_scene.gltf(
    filepath=out,
    export_format="GLB",
    use_selection=False,
    export_apply=True,
    export_yup=False,
    export_materials="EXPORT",
)
print("[blend] ok")
)QNPY";

// Returns a copy made under the lock, so a caller can go on with a long search while another
// thread changes the choice.
std::optional<std::string> BlendState::chosen() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

void BlendState::set(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    chosen_ = std::move(path);
}

namespace {

struct Candidate {
    std::string path;
    std::string source;
};

// Folds only ASCII letters, whatever the locale: "Blender-4.2" and "BLENDER" both match.
bool starts_with_blender(std::string_view name) {
    constexpr std::string_view word = "blender";
    if (name.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != word[i]) return false;
    }
    return true;
}

// Folders named "blender…" in the installation root, the last name in byte
// order first, so that "blender-4.2" is tried before "blender-3.6".
std::vector<Candidate> installed_candidates(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that is absent or cannot be read just adds no candidates; the search goes on with the
    // others.
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // An entry whose kind cannot be determined counts as no folder and is skipped without
        // ending the listing.
        std::error_code kind_ec;
        if (starts_with_blender(name) && fs::is_directory(it->path(), kind_ec)) names.push_back(name);
    }
    std::ranges::sort(names);
    std::vector<Candidate> out;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        out.push_back({(root / *name / "blender").string(), "installed"});
    }
    return out;
}

// The order here is the order of preference. The chosen path does not exclude the rest: if it
// gives no version, the installed folders and then the bare name are still tried.
std::vector<Candidate> candidates(const std::optional<std::string>& chosen, const BlendEnv& env) {
    std::vector<Candidate> out;
    if (chosen && !base::text::is_blank(*chosen)) out.push_back({*chosen, "settings"});
    for (auto& c : installed_candidates(env.installed_root)) out.push_back(std::move(c));
    out.push_back({env.bare_name, "path"});
    return out;
}

base::ProcessSpec blender_spec(const std::string& program, std::vector<std::string> args, const BlendEnv& env) {
    base::ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    // Without a search path the spec carries no PATH entry of its own.
    if (env.search_path) spec.env_set.emplace_back("PATH", *env.search_path);
    return spec;
}

}  // namespace

std::string version_line(std::string_view output) {
    const std::string text = base::text::to_valid_utf8(output);
    // The view points into the repaired local text, so the result has to be copied into a string
    // before returning. "Blender 4.2\r\nbuild" becomes "Blender 4.2".
    std::string_view line = text;
    if (auto feed = line.find('\n'); feed != std::string_view::npos) {
        line = line.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return std::string(base::text::trim_unicode(line));
}

// Runs candidates one after another, each with its own version_limit, so a slow search can take
// that limit several times over. The first non-blank first line wins. A requested stop ends the
// search with the same "not found" answer as an exhausted list.
BlenderInfo find_blender(const std::optional<std::string>& chosen, const BlendEnv& env, std::stop_token stop) {
    for (const Candidate& candidate : candidates(chosen, env)) {
        if (stop.stop_requested()) break;
        base::ProcessSpec spec = blender_spec(candidate.path, {"--version"}, env);
        // Only the standard output is examined for the version.
        spec.err = base::OutputMode::discard();
        auto ran = base::run(spec, env.version_limit, stop);
        if (!ran || ran->timed_out || ran->cancelled) continue;
        std::string version = version_line(ran->out);
        if (version.empty()) continue;
        // The path handed back is repaired to valid UTF-8, since it goes into text fields; for an
        // ordinary UTF-8 path it equals the candidate.
        return {true, base::text::to_valid_utf8(candidate.path), candidate.source, std::move(version)};
    }
    return {};
}

void blend_set_path(BlendState& state, const std::optional<std::string>& path) {
    if (!path || base::text::is_blank(*path)) {
        state.set(std::nullopt);
    } else {
        state.set(*path);
    }
}

// Searches anew on each call and keeps no result, so it may block for as long as find_blender
// does.
BlenderInfo blend_status(const BlendState& state, const BlendEnv& env) { return find_blender(state.chosen(), env); }

namespace {

// Writes the low `bytes` bytes, lowest first, so that hashes do not depend on the machine's byte
// order: 258 in 4 bytes is 02 01 00 00. The buffer limits `bytes` to 8.
void put_le(storage::SipHasher& hasher, std::uint64_t value, int bytes) {
    char out[8];
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    hasher.update(std::string_view(out, static_cast<std::size_t>(bytes)));
}

}  // namespace

// The hash takes the fixed value 2, the path, a 0xff byte, then size and seconds where known.
// Changing any part or its order renames every preview, and files cached under the old names are
// no longer found. The modification time counts only together with a size.
std::string preview_name(std::string_view path, std::optional<std::uint64_t> size,
                         std::optional<std::uint64_t> modified_seconds) {
    storage::SipHasher hasher;
    put_le(hasher, 2, 4);
    hasher.update(path);
    // The byte 0xff cannot occur in valid UTF-8, so the end of such a path stays distinct from the
    // size bytes that follow.
    hasher.update(std::string_view("\xff", 1));
    if (size) {
        put_le(hasher, *size, 8);
        if (modified_seconds) put_le(hasher, *modified_seconds, 8);
    }
    return storage::hash_hex(hasher.finish());
}

std::string preview_name_of_file(std::string_view path) {
    auto info = base::file_read::path_info(fs::path(std::string(path)));
    // With no file information the name rests on the path alone.
    if (!info) return preview_name(path, std::nullopt, std::nullopt);
    std::optional<std::uint64_t> seconds;
    // Whole seconds only: 1,999,999,999 ns gives 1. A time before 1970 is left out rather than
    // wrapped to a huge unsigned number.
    if (info->mtime_ns >= 0) seconds = static_cast<std::uint64_t>(info->mtime_ns / 1'000'000'000);
    return preview_name(path, info->size, seconds);
}

namespace {

// The lines of `text` without their line feed or CR LF endings.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // Text after the last feed counts as a line, but a closing feed adds no empty one:
        // "a\r\nb\n" gives "a" and "b".
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// The last six lines with text, of the standard output and then the error.
std::string last_lines(const std::string& out, const std::string& err) {
    std::vector<std::string> kept;
    for (const std::string* stream : {&out, &err}) {
        const std::string text = base::text::to_valid_utf8(*stream);
        for (std::string_view line : lines_of(text)) {
            // The lines are views into `text`, which ends with this turn of the loop, so copies
            // are kept.
            if (!base::text::is_blank(line)) kept.emplace_back(line);
        }
    }
    std::string joined;
    // With 8 kept lines this starts at index 2. Error output was added last, so six or more lines
    // of it push out the standard output entirely.
    const std::size_t from = kept.size() > 6 ? kept.size() - 6 : 0;
    for (std::size_t i = from; i < kept.size(); ++i) {
        if (!joined.empty()) joined += '\n';
        joined += kept[i];
    }
    return joined;
}

// Looks for the marker as a complete line anywhere in the output, so messages printed after it do
// no harm.
bool printed_ok(const std::string& out) {
    const auto lines = lines_of(out);
    return std::ranges::find(lines, std::string_view("[blend] ok")) != lines.end();
}

bool starts_as_glb(const fs::path& file) {
    auto fd = base::file_read::open_read(file);
    if (!fd) return false;
    std::uint8_t head[4] = {};
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked for, hence the loop. A file shorter than four
    // bytes ends it early and fails the length test below.
    while (got < sizeof head) {
        const auto n = base::file_read::read_some(*fd, std::span<std::uint8_t>(head + got, sizeof head - got));
        if (!n || *n == 0) break;
        got += *n;
    }
    return got == sizeof head && head[0] == 'g' && head[1] == 'l' && head[2] == 'T' && head[3] == 'F';
}

// Runs Blender on `blend` and publishes the preview only when it is whole.
base::Result<BlendPreview> convert(const BlendState& state, const BlendEnv& env, const std::string& blend,
                                   const fs::path& cache, const std::string& name) {
    const fs::path preview = cache / (name + ".glb");
    const BlenderInfo blender = find_blender(state.chosen(), env);
    if (!blender.found) return base::fail("BLENDER_NOT_FOUND");

    const fs::path script = cache / (name + ".py");
    // The script's name depends only on the preview name. Two conversions of one name would
    // overwrite and delete each other's script; the table of runs keeps that from happening within
    // the process.
    if (auto written = storage::atomic_write(script, kExportScript); !written) return std::unexpected(written.error());
    // Blender writes beside the preview under a name of its own; a run that
    // is killed or fails half-way never leaves a file under the preview name.
    const fs::path partial = cache / (name + "." + base::ids::random_token_hex(6) + ".part.glb");
    // A relative path could read as one of Blender's options.
    std::error_code ec;
    const std::string source = blend.starts_with('/') ? blend : fs::absolute(blend, ec).string();
    base::ProcessSpec spec = blender_spec(blender.path, {"--background", "--factory-startup", source, "--python",
                                                         script.string(), "--", partial.string()},
                                          env);
    auto ran = base::run(spec, env.convert_limit);
    // Removed before the outcome is looked at, so none of the returns below has to do it.
    base::file_io::remove_file(script);
    if (!ran) {
        base::file_io::remove_file(partial);
        return base::fail(fmt::format("Blender не запустился: {}", ran.error().message));
    }
    if (ran->timed_out) {
        base::file_io::remove_file(partial);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(env.convert_limit).count();
        return base::fail(fmt::format("Blender не ответил за {} с", seconds));
    }
    // Both signs are needed: the marker shows that the script reached its end, the four bytes that
    // a binary glTF file is there.
    if (printed_ok(ran->out) && starts_as_glb(partial)) {
        // Both names lie in the same folder, so the rename stays within one directory and readers
        // never meet a half-written preview.
        if (base::file_io::rename_path(partial, preview) == 0) {
            base::file_io::sync_folder(cache);
            return BlendPreview{preview.string(), false};
        }
    }
    // Also reached when the rename fails; the message is then still taken from Blender's output.
    base::file_io::remove_file(partial);
    return base::fail(last_lines(ran->out, ran->err));
}

// The runs in progress by preview name: a second call for the same name
// waits for the first and answers what it answered.
struct Runs {
    std::mutex mutex;
    // An entry lives from the moment a caller claims the name until its conversion has ended,
    // whether it succeeded or not.
    std::map<std::string, std::shared_future<base::Result<BlendPreview>>> running;
};

Runs& runs() {
    // Built on first use; the language makes that initialisation thread-safe.
    static Runs instance;
    return instance;
}

}  // namespace

// The first caller for a name becomes its owner and converts; the others wait on its future. A
// preview already on disk is answered at once with cached = true, while those who wait receive the
// owner's answer with cached = false.
base::Result<BlendPreview> blend_preview(const BlendState& state, const BlendEnv& env, const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::path(path), ec)) return base::fail(fmt::format("файла нет: {}", path));
    // An unset callback is treated like one that returns nothing; calling an empty std::function
    // would throw.
    const std::optional<std::string> root = env.storage_root ? env.storage_root() : std::nullopt;
    if (!root) return base::fail("storage root not set");
    const fs::path cache = fs::path(*root) / "files" / "_blend";
    fs::create_directories(cache, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    const std::string name = preview_name_of_file(path);
    const fs::path preview = cache / (name + ".glb");

    std::promise<base::Result<BlendPreview>> promise;
    std::shared_future<base::Result<BlendPreview>> shared;
    bool mine = false;
    {
        // Looking up the run, checking the file and claiming the name happen under one lock. An
        // owner erases its entry only after the preview is in place, so a newcomer finds the entry
        // or the file and does not repeat a successful run.
        std::lock_guard lock(runs().mutex);
        auto it = runs().running.find(name);
        if (it != runs().running.end()) {
            shared = it->second;
        } else {
            if (fs::exists(preview, ec)) return BlendPreview{preview.string(), true};
            shared = promise.get_future().share();
            runs().running.emplace(name, shared);
            mine = true;
        }
    }
    // Waits after the lock is released; otherwise the owner could not take it to erase its entry,
    // and both would hang.
    if (!mine) return shared.get();
    base::Result<BlendPreview> result = base::fail("Blender не запустился: сбой подготовки");
    // An exception must not leave this function, or the name would stay in the table and later
    // callers would keep meeting a future without an answer.
    try {
        result = convert(state, env, path, cache, name);
    } catch (const std::exception& e) {
        result = base::fail(e.what());
    }
    {
        // Erased before the answer is published. Waiting callers hold their own copies of the
        // future, and after a failure the next call starts a new run, because errors are not
        // stored.
        std::lock_guard lock(runs().mutex);
        runs().running.erase(name);
    }
    promise.set_value(result);
    return result;
}

}  // namespace qn::desktop
