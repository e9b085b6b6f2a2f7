#pragma once
// The attachment commands: the interface's whole access to an object's
// attachments (list, read, save, import a file or a folder's files, rename,
// move to another object, delete). They work on the object's folder and the
// attachment store (files.h). All run as tasks.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "files/files.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kFileGoneText = "файла нет на месте";

struct ListAttachmentsArgs {
    std::string object_id;
    static constexpr auto fields = std::tuple{base::field("objectId", &ListAttachmentsArgs::object_id)};
};

struct AttachmentArgs {
    std::string object_id;
    std::string filename;
    static constexpr auto fields = std::tuple{base::field("objectId", &AttachmentArgs::object_id),
                                              base::field("filename", &AttachmentArgs::filename)};
};

struct SaveAttachmentArgs {
    std::string object_id;
    std::string filename;
    std::string base64_data;
    static constexpr auto fields = std::tuple{base::field("objectId", &SaveAttachmentArgs::object_id),
                                              base::field("filename", &SaveAttachmentArgs::filename),
                                              base::field("base64Data", &SaveAttachmentArgs::base64_data)};
};

struct ImportAttachmentArgs {
    std::string object_id;
    std::string filename;
    std::string source_path;
    std::optional<bool> take;
    static constexpr auto fields = std::tuple{base::field("objectId", &ImportAttachmentArgs::object_id),
                                              base::field("filename", &ImportAttachmentArgs::filename),
                                              base::field("sourcePath", &ImportAttachmentArgs::source_path),
                                              base::field("take", &ImportAttachmentArgs::take)};
};

struct ImportFolderArgs {
    std::string object_id;
    std::string dir;
    std::optional<bool> take;
    static constexpr auto fields = std::tuple{base::field("objectId", &ImportFolderArgs::object_id),
                                              base::field("dir", &ImportFolderArgs::dir),
                                              base::field("take", &ImportFolderArgs::take)};
};

struct RenameAttachmentArgs {
    std::string object_id;
    std::string from;
    std::string to;
    static constexpr auto fields = std::tuple{base::field("objectId", &RenameAttachmentArgs::object_id),
                                              base::field("from", &RenameAttachmentArgs::from),
                                              base::field("to", &RenameAttachmentArgs::to)};
};

struct MoveAttachmentArgs {
    std::string from_object;
    std::string to_object;
    std::string filename;
    static constexpr auto fields = std::tuple{base::field("fromObject", &MoveAttachmentArgs::from_object),
                                              base::field("toObject", &MoveAttachmentArgs::to_object),
                                              base::field("filename", &MoveAttachmentArgs::filename)};
};

// `list_attachments`: the files of the object's folder but its marker and
// subfolders, in listing order, each with its key's blob or "".
base::Result<std::vector<AttachmentEntry>> list_attachments(const storage::StorageEnv& env,
                                                            const ListAttachmentsArgs& args);
// `read_attachment`: the file's bytes in Base64.
base::Result<std::string> read_attachment(const storage::StorageEnv& env, const AttachmentArgs& args);
// `save_attachment`: decodes the data first; nothing is touched when it is no strict Base64.
base::Result<AttachmentEntry> save_attachment(const storage::StorageEnv& env, const SaveAttachmentArgs& args);
// `import_attachment`: a file from the disk; with `take` the source is consumed.
base::Result<AttachmentEntry> import_attachment(const storage::StorageEnv& env, const ImportAttachmentArgs& args);
// `import_folder`: the folder's files (no subfolders, no links) in byte
// order of their names; the first failure ends it, the imports before stay.
base::Result<std::vector<AttachmentEntry>> import_folder(const storage::StorageEnv& env, const ImportFolderArgs& args);
// `rename_attachment`: the display name after the rename.
base::Result<std::string> rename_attachment(const storage::StorageEnv& env, const RenameAttachmentArgs& args);
// `move_attachment`: the display name in the target object. When the target
// already shows exactly this content, the source file only goes away.
base::Result<std::string> move_attachment(const storage::StorageEnv& env, const MoveAttachmentArgs& args);
// `delete_attachment`: the file and its key go; the blob moves to the trash
// when no key names it any more.
base::Result<void> delete_attachment(const storage::StorageEnv& env, const AttachmentArgs& args);

}  // namespace qn::files
