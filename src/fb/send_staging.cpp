/*
 * Puts text, copied files and pictures below the store's "tmp" and answers the paths. The two
 * staging commands each make a folder of their own, held by a StagingFolder, write one file into
 * it and call keep() last, so that any earlier return gives the folder up. fb_shrink_image works
 * without such a folder: it has the encoder write one file directly in "tmp" and renames it when
 * that succeeded.
 */
#include "fb/send_staging.h"

#include <system_error>
#include <utility>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "fb/file_entries.h"
#include "fb/outgoing_version.h"
#include "fb/staging.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "files/copyjob.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace json = base::json;
namespace file_read = base::file_read;

namespace {

bool regular_file(const fs::path& path) { return file_read::path_kind(path) == file_read::FileKind::regular; }

// Judged by what stands at the path afterwards, so a folder that was there before counts as made.
bool make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec && file_read::path_kind(folder) == file_read::FileKind::directory;
}

// A new folder "<prefix><uuid>" of "tmp", guarded; "disk:io" when it cannot be made.
FbResult<void> make_own_folder(const fs::path& store, std::string_view prefix, StagingFolder& folder) {
    const fs::path path = review_tmp_dir(store) / (std::string(prefix) + new_uuid());
    if (!make_folder(path)) return fb_fail(kDiskIo);
    // The guard learns the path only now, when there is a folder for it to remove.
    folder.set(path);
    return {};
}

json::Value staged_answer(const fs::path& path, std::uint64_t size) {
    return json::Value{{"path", base::path_text(path)}, {"size", size}};
}

}  // namespace

FbResult<std::string> fb_answer_stage(const FbState* state, std::string_view name,
                                      const std::optional<std::string>& text, const std::optional<std::string>& from) {
    if (state == nullptr) return fb_fail(kNetOther);
    StagingFolder folder;
    if (auto made = make_own_folder(state->folder, "ans-", folder); !made) return std::unexpected(made.error());
    // The given name passes through safe_file_name before it is joined, and the UUID folder keeps
    // two calls with the same name apart.
    const fs::path target = folder.path() / safe_file_name(name);
    // Equal answers mean that both or neither were given. The folder made above is released by the
    // guard on this return.
    if (text.has_value() == from.has_value()) return fb_fail(kBadRequest);
    if (text) {
        if (!storage::atomic_write(target, *text)) return fb_fail(kDiskIo);
    } else {
        if (!regular_file(*from)) return fb_fail(kLocalChanged);
        if (!files::copy_file_job(*from, target)) return fb_fail(kDiskIo);
    }
    // From here the folder belongs to the store's "tmp" and outlives this call.
    folder.keep();
    return base::path_text(target);
}

FbResult<json::Value> fb_stage_image(const FbState* state, std::string_view name, std::string_view b64) {
    if (state == nullptr) return fb_fail(kNetOther);
    auto bytes = base::base64::decode(b64);
    // Checked before a folder is made. The limit counts decoded bytes, not Base64 characters:
    // 67108864 bytes pass, one more is refused.
    if (!bytes || bytes->empty() || bytes->size() > kMaxStagedImageBytes) return fb_fail(kBadRequest);
    StagingFolder folder;
    if (auto made = make_own_folder(state->folder, "img-", folder); !made) return std::unexpected(made.error());
    const fs::path target = folder.path() / safe_file_name(name);
    if (!storage::atomic_write(target, *bytes)) return fb_fail(kDiskIo);
    folder.keep();
    const std::uint64_t size = bytes->size();
    support::actionlog_append("review", "cmd", "fb.img.stage", "bytes=" + std::to_string(size));
    return staged_answer(target, size);
}

std::vector<std::string> shrink_image_args(const std::string& source, const std::string& output) {
    const std::string side = std::to_string(kShrinkLongSide);
    // The longer side is capped and -2 lets the other follow as an even number. 6000x4000 becomes
    // 3840x2560, 3000x5000 becomes 2304x3840, and 1000x800 keeps its size because min() picks the
    // smaller value. The single quotes keep the commas inside the expressions from ending the
    // filter.
    std::string scale = "scale='if(gte(iw,ih),min(" + side + ",iw),-2)':'if(gte(iw,ih),-2,min(" + side +
                        ",ih))':flags=lanczos";
    return {"-hide_banner", "-loglevel", "error", "-y", "-i", source, "-vf", std::move(scale),
            "-frames:v", "1", "-q:v", "2", output};
}

FbResult<json::Value> fb_shrink_image(const FbState* state, std::string_view path, const StillEncoder& encode) {
    if (state == nullptr) return fb_fail(kNetOther);
    const fs::path source(path);
    if (!regular_file(source)) return fb_fail(kLocalChanged);
    const fs::path tmp = review_tmp_dir(state->folder);
    if (!make_folder(tmp)) return fb_fail(kDiskIo);
    const std::string id = new_uuid();
    const fs::path output = tmp / ("img-" + id + ".jpg");
    // The encoder writes under a name the sweep and the page never take for a
    // result, so a run cut short leaves no picture behind under the final name.
    const fs::path part = tmp / (".img-" + id + ".part.jpg");

    // An absolute source: ffmpeg never takes it for a protocol or an option.
    std::error_code ec;
    const fs::path input = fs::absolute(source, ec);
    bool done = false;
    // An empty std::function would throw when called, so a missing encoder is tested here and ends
    // as a failed shrink.
    if (!ec && encode) {
        auto ran = encode(shrink_image_args(input.string(), part.string()));
        // Evaluated in order: the encoder ran, it exited with success, and only then is the part
        // file given its final name.
        done = ran && *ran && base::file_io::rename_path(part, output) == 0;
    }
    if (!done) {
        // The encoder may have written part of a picture before it failed, or the rename may have
        // failed after a complete one.
        base::file_io::remove_file(part);
        return fb_fail(kShrinkFailed);
    }
    const auto info = file_read::path_info(output);
    // The picture already has its final name, so an unreadable size is answered as 0 and the call
    // still succeeds.
    const std::uint64_t size = info ? info->size : 0;
    support::actionlog_append("review", "cmd", "fb.img.shrink", "bytes=" + std::to_string(size));
    return staged_answer(output, size);
}

}  // namespace qn::fb
