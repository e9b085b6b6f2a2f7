#pragma once
// The files of a chat message, loaded for the model before every turn: the
// text of a Word document, the text and bytes of a PDF, the text of a text
// file, a picture prepared for the model, or the bytes of any other file.
// What cannot be used becomes an "error" entry with a sentence for the
// model and the user; loading itself never fails.
#include <cstddef>
#include <cstdint>

#include "base/json.h"

namespace qn::ai {

class ImageCache;

inline constexpr std::uint64_t kAttachmentLimit = std::uint64_t{16} << 20;
inline constexpr std::size_t kAttachmentTextLimit = 200000;
inline constexpr std::uint32_t kPictureLimit = 1024;
inline constexpr std::uint32_t kBridgeShotLimit = 1536;

// One entry of a message's "files" ({name, kind, path, bridgeShot}, read
// loosely: a missing or non-text member is "") as its "loaded" entry.
// Blocking: reads the file on the calling thread. Only a regular file is
// read, through one descriptor, so that a pipe or a device never holds the turn.
base::json::Value load_chat_attachments(const base::json::Value& entry, ImageCache& cache);
base::json::Value load_chat_attachments(const base::json::Value& entry);

// The conversation with a "loaded" array beside every non-empty "files"
// array; everything else as it was. A value that is no array comes back
// unchanged.
base::json::Value messages_with_loaded_files(const base::json::Value& messages, ImageCache& cache);
base::json::Value messages_with_loaded_files(const base::json::Value& messages);

}  // namespace qn::ai
