#pragma once
// The main document kestrix.json in the storage root and the guards around
// its saves: the known fingerprint of the text this process last read or
// wrote (so that a change made by anybody else is noticed), the conflict copy
// of such a change before it is overwritten, and the schema guard that keeps
// an older program from overwriting a newer document.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kMainDocumentName = "kestrix.json";
inline constexpr std::string_view kNewerSchemaText =
    "newer: kestrix.json on disk was written by a newer QN Veduzade";

// What this process last saw of the main document on disk.
struct KnownDisk {
    enum class Kind {
        unknown,  // nothing read or written yet: saves are not guarded
        absent,   // a read found no file: one appearing later is somebody else's
        content,  // the fingerprint of the text last read or written
    };
    Kind kind = Kind::unknown;
    std::string fingerprint;
    bool operator==(const KnownDisk&) const = default;
};

// The shared state of the main-document sync; one for the process. The lock
// is held only while the known state is copied or replaced, never during
// file work.
class SyncState {
public:
    KnownDisk known() const;
    void remember_fingerprint(std::string fingerprint);
    void remember_absent();

private:
    mutable std::mutex mutex_;
    KnownDisk known_;
};

// Fingerprints `bytes` outside the lock, then records it.
void remember_disk_hash(SyncState& state, std::string_view bytes);

// The top-level `schemaVersion` as an unsigned integer; 0 for a text that is
// not a JSON object, has no such member, holds anything but a non-negative
// integer there, or repeats it.
std::uint64_t json_schema_version(std::string_view text);

// Guards the overwrite of `path` (the document file in `root`): when its
// bytes are not the known ones, they are kept as backups/conflict-STAMP.json
// first (UTC "%Y-%m-%dT%H-%M-%S"); with a new text, a disk text of a higher
// schema refuses the save with kNewerSchemaText. Nothing to guard when the
// file cannot be read or nothing is known yet.
base::Result<void> keep_conflict_copy(const StorageEnv& env, const std::filesystem::path& root, SyncState& state,
                                      const std::filesystem::path& path, std::optional<std::string_view> new_text);

// ---- Commands (all task commands) ---------------------------------------

// `read_kestrix_json`: the text, or null without a root or a file.
// Errors: "kestrix.json не читается: {}", and for bytes that are not UTF-8
// (whose fingerprint is still remembered) "kestrix.json повреждён: …".
base::Result<std::optional<std::string>> read_kestrix_json(const StorageEnv& env, SyncState& state);

// `write_kestrix_json` {json}: guarded atomic save, then the save stamp and
// the device lock (their failures do not count).
struct WriteKestrixJsonArgs {
    std::string json;
    static constexpr auto fields = std::tuple{field("json", &WriteKestrixJsonArgs::json)};
};
base::Result<void> write_kestrix_json(const StorageEnv& env, SyncState& state, const WriteKestrixJsonArgs& args);

// `quarantine_kestrix_json` {stamp}: moves kestrix.json to
// backups/unreadable-STAMP.json and answers that name, or null when there is
// no file. A stamp holding "/", "\", "..", ":" or a NUL is refused before anything else.
struct QuarantineKestrixJsonArgs {
    std::string stamp;
    static constexpr auto fields = std::tuple{field("stamp", &QuarantineKestrixJsonArgs::stamp)};
};
base::Result<std::optional<std::string>> quarantine_kestrix_json(const StorageEnv& env,
                                                                 const QuarantineKestrixJsonArgs& args);

// `check_external_change`: true when the file on disk is not the one this
// process last saw (also one that appeared after a read found none).
base::Result<bool> check_external_change(const StorageEnv& env, const SyncState& state);

// `ack_external_change`: keeps a conflict copy of an outside text and takes
// it over as the known one.
base::Result<void> ack_external_change(const StorageEnv& env, SyncState& state);

}  // namespace qn::storage
