#pragma once
// The upload channel: the page streams any amount of bytes into a temporary
// file of the files area in chunks, then one finishing command places that
// file: as a content-named media file, as a file in a folder under a free
// name, or as an attachment of an object. A finished or failed upload never
// leaves its temporary file behind, and never replaces a file in place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/files.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kUploadsFolder = "_uploads";
inline constexpr std::string_view kUploadSuffix = ".part";
inline constexpr std::string_view kUploadNotStartedText = "загрузка не начата";
inline constexpr std::string_view kNotBytesText = "кусок пришёл не байтами";
inline constexpr std::string_view kNoStorageFolderText = "нет папки хранилища";

// Upload id -> its temporary file. In memory only: empty at every start.
class UploadRegistry {
public:
    // A fresh id "<pid hex><ns since 1970 hex>" (in 100 ns steps; a step
    // further while the id is taken) reserved for `path_of(id)`.
    std::string reserve(std::uint32_t pid, const std::function<std::filesystem::path(const std::string&)>& path_of);
    std::optional<std::filesystem::path> find(const std::string& id) const;
    std::optional<std::filesystem::path> take(const std::string& id);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::filesystem::path> uploads_;
};

// The process-wide registry.
UploadRegistry& upload_registry();

// What placing a file in a user's folder needs of the project folders: the
// free-name chooser, the note that keeps the program's own change out of the
// watcher's report, the check of the folder the page named (the folder
// resolved, or the refusal), and the note of each missing folder the
// placement is about to make. Without the check nothing is placed.
struct UploadPlacing {
    std::function<std::filesystem::path(const std::filesystem::path& dir, std::string_view name)> free_name;
    std::function<void(const std::filesystem::path&)> note_change;
    std::function<base::Result<std::filesystem::path>(std::string_view dir)> folder;
    std::function<void(const std::filesystem::path&)> made_folder;
};

// `upload_begin` — task. Creates <files>/_uploads/<id>.part empty.
base::Result<std::string> upload_begin(const storage::StorageEnv& env);

// `upload_chunk`: appends `bytes` to the upload's file, which is not made
// again when it has gone. "загрузка не начата" for an unknown id.
base::Result<void> upload_chunk(const std::string& id, std::string_view bytes);

struct UploadIdArgs {
    std::string id;
    static constexpr auto fields = std::tuple{base::field("id", &UploadIdArgs::id)};
};

// `upload_abort` — task. Drops the upload and its file; never fails.
void upload_abort(const UploadIdArgs& args);

// The upload's temporary file, the id forgotten; the file stays for the
// caller. "загрузка не начата" for an unknown id.
base::Result<std::filesystem::path> take_upload(const std::string& id);

// Renames `src` to `dst` without replacing anything; across file systems
// copies through a partial file that gets its name the same way. When the
// name is taken meanwhile, `next_free` gives another; without it `dst` is a
// content name whose file holds the same bytes, and `src` is dropped. The
// path placed at; on failure `src` stays.
base::Result<std::filesystem::path> move_or_copy_file(const std::filesystem::path& src,
                                                      const std::filesystem::path& dst,
                                                      const std::function<std::filesystem::path()>& next_free = {});

// Places `temp` in `dir` (made with its parents) under the sanitised `name`:
// the file already there when it holds the same bytes (temp deleted), else
// the first free numbered name.
base::Result<std::filesystem::path> finish_upload_into(const UploadPlacing& placing, const std::filesystem::path& dir,
                                                       const std::filesystem::path& temp, std::string_view name);

struct UploadFinishMediaArgs {
    std::string id;
    std::string ext;
    static constexpr auto fields = std::tuple{base::field("id", &UploadFinishMediaArgs::id),
                                              base::field("ext", &UploadFinishMediaArgs::ext)};
};

// `upload_finish_media` — task. The media file name.
base::Result<std::string> upload_finish_media(const storage::StorageEnv& env, const UploadFinishMediaArgs& args);

struct UploadFinishIntoArgs {
    std::string id;
    std::string dir;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("id", &UploadFinishIntoArgs::id), base::field("dir", &UploadFinishIntoArgs::dir),
                   base::field("name", &UploadFinishIntoArgs::name)};
};

// `upload_finish_into` — task. The placed file's path. `dir` must pass the
// placing's folder check.
base::Result<std::string> upload_finish_into(const UploadPlacing& placing, const UploadFinishIntoArgs& args);

struct UploadFinishPutArgs {
    std::string id;
    std::string dir;
    std::string name;
    std::optional<std::uint64_t> size;
    static constexpr auto fields =
        std::tuple{base::field("id", &UploadFinishPutArgs::id), base::field("dir", &UploadFinishPutArgs::dir),
                   base::field("name", &UploadFinishPutArgs::name), base::field("size", &UploadFinishPutArgs::size)};
};

struct PutResult {
    std::string path;
    bool created = false;
    static constexpr auto fields =
        std::tuple{base::field("path", &PutResult::path), base::field("created", &PutResult::created)};
};

// `upload_finish_put` — task. `created` false when the same bytes lay there;
// `dir` must pass the placing's folder check.
base::Result<PutResult> finish_upload_put(const UploadPlacing& placing, const UploadFinishPutArgs& args);

struct UploadFinishAttachmentArgs {
    std::string id;
    std::string object_id;
    std::string name;
    std::optional<std::uint64_t> size;
    static constexpr auto fields = std::tuple{base::field("id", &UploadFinishAttachmentArgs::id),
                                              base::field("objectId", &UploadFinishAttachmentArgs::object_id),
                                              base::field("name", &UploadFinishAttachmentArgs::name),
                                              base::field("size", &UploadFinishAttachmentArgs::size)};
};

// `upload_finish_attachment` — task.
base::Result<AttachmentEntry> finish_upload_attachment(const storage::StorageEnv& env,
                                                       const UploadFinishAttachmentArgs& args);

}  // namespace qn::files
