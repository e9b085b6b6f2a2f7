/*
 * Reads and replaces the main document while watching for changes made to it from outside. The
 * shared SyncState holds what was last known of the file: nothing yet, that it was absent, or the
 * hash of its bytes. A read or a finished write updates that state, and a write first compares the
 * disk with it and copies a foreign text to backups/. Acknowledging a change makes the same copy
 * and then takes the disk text as known. While the state is still unknown, nothing counts as
 * foreign, so the document should be read before it is first written.
 */
#include "storage/sync.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/path_arg.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"
#include "storage/device_lock.h"
#include "storage/fingerprint.h"
#include "storage/storage.h"
#include "storage/sync_meta.h"

namespace qn::storage {

namespace fs = std::filesystem;

// Returns a copy made under the lock, so the kind and the fingerprint a caller compares belong to
// the same moment.
KnownDisk SyncState::known() const {
    std::lock_guard lock(mutex_);
    return known_;
}

void SyncState::remember_fingerprint(std::string fingerprint) {
    std::lock_guard lock(mutex_);
    known_ = KnownDisk{KnownDisk::Kind::content, std::move(fingerprint)};
}

void SyncState::remember_absent() {
    std::lock_guard lock(mutex_);
    known_ = KnownDisk{KnownDisk::Kind::absent, {}};
}

void remember_disk_hash(SyncState& state, std::string_view bytes) {
    state.remember_fingerprint(content_hash_hex(bytes));
}

namespace {

// Looks only at the top-level `schemaVersion` while the parser checks the
// whole text, so that a large document is never built in memory.
class SchemaVersionScan {
public:
    using json = nlohmann::json;

    std::uint64_t version() const { return version_; }

    bool null() { return value(0); }
    bool boolean(bool) { return value(0); }
    bool number_integer(json::number_integer_t) { return value(0); }
    bool number_unsigned(json::number_unsigned_t n) { return value(n); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(0); }
    bool string(json::string_t&) { return value(0); }
    bool binary(json::binary_t&) { return value(0); }
    // `started_` has to be set before value(0), which returns it at depth 0. A value that is
    // itself an object also uses up `expecting_`, so {"schemaVersion": {"a": 7}} gives 0 and not
    // 7.
    bool start_object(std::size_t) {
        if (depth_ == 0 && started_) return false;
        started_ = true;
        value(0);
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return false;  // the document must be an object
        value(0);
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool key(json::string_t& name) {
        // Depth 1 is the inside of the document's own object: in {"a": {"schemaVersion": 9},
        // "schemaVersion": 3} the inner key comes at depth 2 and is skipped, so the result is 3.
        if (depth_ != 1 || name != "schemaVersion") return true;
        if (seen_) return false;  // a repeated member makes the text unusable
        seen_ = expecting_ = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Every kind of value passes through here, and the first one after the key settles the
    // version. Only unsigned integers bring their number; a negative number, a fraction or a
    // string counts as 0. Returning false makes the parser stop.
    bool value(std::uint64_t n) {
        if (depth_ == 0) return started_;  // a scalar document
        if (expecting_) {
            version_ = n;
            expecting_ = false;
        }
        return true;
    }

    int depth_ = 0;
    bool started_ = false;
    // Stays set to catch a second key, whereas `expecting_` is cleared by the value that follows
    // the key.
    bool seen_ = false;
    bool expecting_ = false;
    std::uint64_t version_ = 0;
};

// The stamp becomes part of a file name in backups/, so whatever could lead to another folder is
// refused: "../x" fails, "10-30" passes.
bool valid_stamp(std::string_view stamp) {
    return stamp.find_first_of("/\\:") == std::string_view::npos && stamp.find("..") == std::string_view::npos &&
           !base::holds_nul(stamp);
}

}  // namespace

// Answers 0 for malformed text, a missing member and a value that is no unsigned integer alike, so
// such a text ranks below any document with a positive version.
std::uint64_t json_schema_version(std::string_view text) {
    SchemaVersionScan scan;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scan)) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    return scan.version();
}

// With a known state of absent, any file that can be read counts as foreign. An error returned
// from here must stop the caller's write, because the foreign text is then either not copied or of
// a newer schema.
base::Result<void> keep_conflict_copy(const StorageEnv& env, const fs::path& root, SyncState& state,
                                      const fs::path& path, std::optional<std::string_view> new_text) {
    const KnownDisk known = state.known();
    if (known.kind == KnownDisk::Kind::unknown) return {};
    // Saves almost always find their own text: that is checked in pieces,
    // and only an outside text is read whole, for its copy.
    if (known.kind == KnownDisk::Kind::content && file_content_hash_hex(path) == known.fingerprint) return {};
    auto disk = base::file_io::read_all(path);
    if (!disk) return {};  // nothing there to guard
    // Compared again on the bytes just read, since the file may have changed after the check in
    // pieces; the copy then holds exactly the bytes that were judged.
    if (known.kind == KnownDisk::Kind::content && content_hash_hex(*disk) == known.fingerprint) return {};

    const fs::path backups = root / "backups";
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    const std::string name = "conflict-" + base::timefmt::stamp_utc(env.now()) + ".json";
    if (auto copied = atomic_write(backups / name, *disk); !copied) return copied;

    // Comes after the copy, so the foreign text is kept even when the save is refused: new version
    // 3 over disk version 4 fails, 4 over 4 goes on.
    if (new_text && json_schema_version(*new_text) < json_schema_version(*disk)) {
        return base::fail(std::string(kNewerSchemaText));
    }
    return {};
}

base::Result<std::optional<std::string>> read_kestrix_json(const StorageEnv& env, SyncState& state) {
    auto root = read_storage_root(env);
    if (!root) return std::optional<std::string>{};
    auto bytes = base::file_io::read_all(fs::path(*root) / kMainDocumentName);
    if (!bytes) {
        if (is_missing_error(bytes.error())) {
            state.remember_absent();
            return std::optional<std::string>{};
        }
        return base::fail("kestrix.json не читается: " + base::os_error(bytes.error()).message);
    }
    // Remembered before the UTF-8 check, so a damaged text is known too and is not reported later
    // as an outside change. Read errors other than a missing file leave the state as it was.
    remember_disk_hash(state, *bytes);
    if (!base::text::is_valid_utf8(*bytes)) {
        return base::fail("kestrix.json повреждён: содержимое не является текстом UTF-8");
    }
    return std::optional<std::string>{std::move(*bytes)};
}

namespace {

// Runs `work` on a thread of its own; an exception becomes the error.
template <class F>
std::jthread beside(base::Result<void>& out, F work) {
    // `out` is held by reference and must outlive the thread; it may be read only after the
    // jthread has been joined.
    return std::jthread([&out, work = std::move(work)]() mutable {
        try {
            out = work();
        } catch (const std::exception& e) {
            out = base::fail(e.what());
        }
    });
}

}  // namespace

base::Result<void> write_kestrix_json(const StorageEnv& env, SyncState& state, const WriteKestrixJsonArgs& args) {
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path path = root / kMainDocumentName;

    // The guard reads and fingerprints the disk text, and the new text is
    // fingerprinted, while the new bytes go to the disk: the target is not
    // touched before the commit, so the order of the steps is kept.
    base::Result<void> guarded;
    base::Result<void> hashed;
    std::string fingerprint;
    std::optional<base::Result<StagedWrite>> staged;
    {
        // Both threads are joined when this block ends, even if staging throws, so `guarded`,
        // `hashed` and `fingerprint` are complete when they are read below.
        std::jthread guard = beside(guarded, [&] { return keep_conflict_copy(env, root, state, path, args.json); });
        std::jthread hash = beside(hashed, [&] {
            fingerprint = content_hash_hex(args.json);
            return base::Result<void>{};
        });
        staged = StagedWrite::stage(path, args.json);
    }
    if (!guarded) return guarded;  // the staged file is dropped unused
    if (!*staged) return std::unexpected((*staged).error());
    if (!hashed) return hashed;
    if (auto renamed = (*staged)->rename_into_place(); !renamed) return renamed;
    // Set only after the rename succeeded: remembered earlier, a failed rename would leave the old
    // text on the disk looking like a foreign one.
    state.remember_fingerprint(std::move(fingerprint));

    // The folder sync that makes the rename durable waits for the file
    // system's journal; the stamp and the lock are written meanwhile.
    std::jthread durable([folder = (*staged)->folder()] { base::file_io::sync_folder(folder); });
    (void)write_sync_meta(root, base::timefmt::rfc3339_utc(env.now()));
    (void)write_device_lock_at(env, root);
    // The document is already in place, so a failed stamp or lock does not fail the save. Leaving
    // the function joins `durable`, so the caller gets its answer after the folder sync has ended.
    return {};
}

base::Result<std::optional<std::string>> quarantine_kestrix_json(const StorageEnv& env,
                                                                 const QuarantineKestrixJsonArgs& args) {
    if (!valid_stamp(args.stamp)) return base::fail("имя снимка недопустимо");
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path path = root / kMainDocumentName;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<std::string>{};
    fs::create_directories(root / "backups", ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    std::string name = "unreadable-" + args.stamp + ".json";
    // The file is moved, not copied, so its bytes are kept whatever they hold, and the next write
    // finds no document to guard.
    if (int err = base::file_io::rename_path(path, root / "backups" / name); err != 0) {
        return std::unexpected(base::os_error(err));
    }
    return std::optional<std::string>{std::move(name)};
}

base::Result<bool> check_external_change(const StorageEnv& env, const SyncState& state) {
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    auto disk = file_content_hash_hex(fs::path(*root) / kMainDocumentName);
    // A document that is gone or cannot be read is not reported as a change.
    if (!disk) return false;
    const KnownDisk known = state.known();
    switch (known.kind) {
        case KnownDisk::Kind::unknown: return false;
        // The file was missing when last looked for, so its mere presence is a change.
        case KnownDisk::Kind::absent: return true;
        case KnownDisk::Kind::content: return *disk != known.fingerprint;
    }
    return false;
}

base::Result<void> ack_external_change(const StorageEnv& env, SyncState& state) {
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path path = root / kMainDocumentName;
    // Must run before the new hash is remembered, since afterwards the disk text would no longer
    // count as foreign and would get no copy. Without a new text there is no schema comparison, so
    // a newer document can be acknowledged.
    if (auto guarded = keep_conflict_copy(env, root, state, path, std::nullopt); !guarded) return guarded;
    if (auto bytes = base::file_io::read_all(path)) remember_disk_hash(state, *bytes);
    return {};
}

}  // namespace qn::storage
