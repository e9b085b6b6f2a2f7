/*
 * Stores the main document as a small index plus separate part files whose names end in a hash and
 * length of their text. A save writes the parts first, checks that the needed ones exist, replaces
 * the index, and only then deletes parts nobody refers to; this order keeps the index on disk
 * pointing at files that exist. Reading checks each part against its name. Since a name stands for
 * one text, existing parts are not rewritten, and the name check guards paths built from names.
 */
#include "storage/split.h"

#include <chrono>
#include <set>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"
#include "storage/device_lock.h"
#include "storage/fingerprint.h"
#include "storage/part_patch.h"
#include "storage/storage.h"
#include "storage/sync_meta.h"

namespace qn::storage {

namespace fs = std::filesystem;

// Names arrive from requests and documents and are joined to a folder, so only listed characters
// pass. "a-x.json" is accepted; "d-a/b.json" fails on the slash and "a-..json" on the double dot.
// The longest accepted name has 199 characters.
bool is_part_name(std::string_view name) {
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c == '_';
        if (!allowed) return false;
    }
    if (name.size() < 5 || !(name.starts_with("a-") || name.starts_with("d-"))) return false;
    if (!name.ends_with(".json")) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return name.size() < 200;
}

// None means the text is not a split index, while an empty list means an index that names no
// parts. The names are returned unchecked and may repeat, so a caller that builds paths must apply
// is_part_name.
std::optional<std::vector<std::string>> split_part_names(std::string_view text) {
    // Last-wins, so that a copy with a repeated member still protects its parts.
    auto parsed = base::json::parse(text, {.skip_bom = false, .duplicates_last_wins = true});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto split = parsed->find("split");
    if (split == parsed->end() || !split->is_object()) return std::nullopt;
    auto kind = split->find("kind");
    if (kind == split->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "qn-split") {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (auto areas = split->find("areas"); areas != split->end() && areas->is_object()) {
        for (const auto& value : *areas) {  // members in byte order of their keys
            if (value.is_string()) names.push_back(value.get<std::string>());
        }
    }
    if (auto docs = split->find("docs"); docs != split->end() && docs->is_array()) {
        for (const auto& value : *docs) {
            if (value.is_string()) names.push_back(value.get<std::string>());
        }
    }
    return names;
}

namespace {

// Two 32-bit states take in the same units with different multipliers; the products wrap modulo
// 2^32. Part names on disk depend on these constants.
struct Utf16Scan {
    std::uint32_t h1 = 3735928559U;
    std::uint32_t h2 = 1103547991U;
    std::uint64_t units = 0;

    void unit(std::uint32_t c) {
        h1 = (h1 ^ c) * 2654435761U;
        h2 = (h2 ^ c) * 1597334677U;
        ++units;
    }
    std::uint64_t finish() const {
        std::uint32_t a = ((h1 ^ (h1 >> 16)) * 2246822507U) ^ ((h2 ^ (h2 >> 13)) * 3266489909U);
        // Uses the finished a, so the two lines cannot be swapped.
        std::uint32_t b = ((h2 ^ (h2 >> 16)) * 2246822507U) ^ ((a ^ (a >> 13)) * 3266489909U);
        // The low 21 bits of b above the 32 bits of a make 53 bits, which a double can hold
        // exactly.
        return (static_cast<std::uint64_t>(b & 0x1FFFFFU) << 32) | a;
    }
};

// Over the UTF-16 units of `utf8`; with `checked`, none at the first
// ill-formed byte, so one pass both checks and hashes a large part.
std::optional<Utf16Scan> scan_utf16(std::string_view utf8, bool checked) {
    Utf16Scan scan;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        // An ASCII byte is its own UTF-16 unit, so it skips the decoder.
        if (byte < 0x80U) {
            scan.unit(byte);
            ++pos;
            continue;
        }
        const auto step = base::text::decode_at(utf8, pos);
        if (checked && !step.valid) return std::nullopt;
        pos += step.length;
        const auto scalar = static_cast<std::uint32_t>(step.scalar);
        if (scalar < 0x10000U) {
            scan.unit(scalar);
        } else {
            // A scalar beyond the 16-bit range counts as two units: U+1F600 leaves 0xF600, which
            // gives 0xD83D and 0xDE00.
            const std::uint32_t rest = scalar - 0x10000U;
            scan.unit(0xD800U + (rest >> 10));
            scan.unit(0xDC00U + (rest & 0x3FFU));
        }
    }
    return scan;
}

std::string base36(std::uint64_t n) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    // The body runs at least once, so 0 gives "0"; 71 gives "1z".
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n != 0);
    return out;
}

std::string hex14(std::uint64_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    // 14 digits hold 56 bits, enough for the 53-bit hash. Fixed width keeps the leading zeros.
    std::string out(14, '0');
    for (std::size_t i = 14; i-- > 0; n >>= 4) out[i] = digits[n & 0xF];
    return out;
}

// Gives "missing:a-x.json,d-y.json", with the names in the order they were found.
std::string missing_text(const std::vector<std::string>& names) {
    std::string out = "missing:";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ',';
        out += names[i];
    }
    return out;
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// Adds the parts named by the split indexes among the small files of `folder`
// whose names `wanted` accepts.
template <class Wanted>
void add_copy_references(const fs::path& folder, Wanted wanted, std::set<std::string>& kept) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        if (!wanted(std::string_view(name))) continue;
        std::error_code size_ec;
        const auto size = it->file_size(size_ec);
        // Files above the limit are passed over unread and add no names.
        if (size_ec || size > kReferenceCopyLimit) continue;
        auto bytes = base::file_io::read_all(it->path());
        if (!bytes || !base::text::is_valid_utf8(*bytes)) continue;
        if (auto names = split_part_names(*bytes)) kept.insert(names->begin(), names->end());
    }
}

// Rebuilds a patched part from its base in doc/. A base that is gone, or
// edits that do not give the text the name promises, leave the part
// unwritten: the page then hears it is missing and sends it whole.
base::Result<void> write_patched(const fs::path& doc, const std::string& name, const PartPatch& patch,
                                 std::string_view sent) {
    // The base's name comes with the request and becomes a path below, so it gets the same check
    // as the part's own name.
    if (!is_part_name(patch.base)) return {};
    auto bytes = base::file_io::read_all(doc / patch.base);
    if (!bytes) return {};
    auto text = patched_text(*bytes, sent, patch.edits);
    // The rebuilt text is hashed again, so a wrong base or misplaced edits show up as a different
    // suffix before anything reaches the disk.
    if (!text || !part_matches_name(name, *text)) return {};
    return atomic_write(doc / name, *text);
}

// Null means the part was sent whole. The pointer refers into args and is good only while args
// lives; the first patch with the name wins.
const PartPatch* patch_of(const SplitWriteArgs& args, std::string_view name) {
    if (!args.patches) return nullptr;
    for (const auto& patch : *args.patches) {
        if (patch.name == name) return &patch;
    }
    return nullptr;
}

std::string suffix_of(const Utf16Scan& scan) {
    return "-" + hex14(scan.finish()) + "-" + base36(scan.units) + ".json";
}

}  // namespace

// An unchecked scan has no path that returns none, so the result can be used directly here and in
// part_name_suffix.
std::uint64_t part_text_hash(std::string_view utf8) { return scan_utf16(utf8, false)->finish(); }

std::string part_name_suffix(std::string_view utf8) { return suffix_of(*scan_utf16(utf8, false)); }

// Compares only the hash and length at the end, not the words before them. Text that is not valid
// UTF-8 matches no name.
bool part_matches_name(std::string_view name, std::string_view utf8) {
    const auto scan = scan_utf16(utf8, true);
    return scan && name.ends_with(suffix_of(*scan));
}

base::Result<PartTexts> PartTexts::from_json(const nlohmann::json& value) {
    auto texts = base::json::as_string_map(value);
    if (!texts) return std::unexpected(std::move(texts.error()));
    return PartTexts{std::move(*texts)};
}

// Deletes the parts that neither `keep` nor a saved copy names. The main document is not
// consulted, so `keep` must list every part the current index uses. The kept set has to be
// complete before the parts folder is scanned.
void clean_split_parts(const fs::path& root, const std::vector<std::string>& keep) {
    std::set<std::string> kept(keep.begin(), keep.end());
    add_copy_references(
        root / "backups",
        [](std::string_view name) { return name.starts_with("conflict-") || name.starts_with("unreadable-"); },
        kept);
    // The one-off copies made before a migration must stay restorable.
    add_copy_references(
        root / ".qn" / "backup",
        [](std::string_view name) { return name.starts_with("kestrix-") && name.ends_with(".json"); }, kept);

    std::error_code ec;
    fs::directory_iterator it(root / kPartsFolderName, ec);
    if (ec) return;
    // Collected first and removed afterwards, because whether a running directory scan notices
    // removals is unspecified.
    std::vector<fs::path> doomed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Files whose names are not part names are left alone, whatever they are.
        if (is_part_name(name) && !kept.contains(name)) doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code remove_ec;
        // A part that cannot be removed is no error; the next cleaning finds it again.
        fs::remove(path, remove_ec);
    }
}

// The answer holds five times in microseconds, each measured from the start rather than from the
// previous phase: parts, conflict copy, index, stamps, cleaning.
base::Result<std::vector<std::uint64_t>> split_write(const StorageEnv& env, SyncState& state,
                                                     const SplitWriteArgs& args) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> phases;
    phases.reserve(5);

    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path doc = root / kPartsFolderName;
    std::error_code ec;
    fs::create_directories(doc, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));

    for (const auto& [name, text] : args.parts.texts) {  // byte order of the names
        // Parts written before a bad name is met stay on disk; the index is still the old one and
        // does not change.
        if (!is_part_name(name)) return base::fail("недопустимое имя части: " + name);
        if (is_file(doc / name)) continue;  // same name, same content
        const PartPatch* patch = patch_of(args, name);
        // With a patch, `text` holds only the pieces to insert, not the whole part, so it must not
        // be written as it stands.
        auto written = patch ? write_patched(doc, name, *patch, text) : atomic_write(doc / name, text);
        if (!written) return std::unexpected(written.error());
    }
    std::vector<std::string> missing;
    // Runs after the writes, so parts from this same call count as present. Every absent name is
    // gathered, letting the caller send them all at once.
    for (const auto& name : args.keep) {
        if (!is_part_name(name) || !is_file(doc / name)) missing.push_back(name);
    }
    if (!missing.empty()) return base::fail(missing_text(missing));
    phases.push_back(micros_since(start));

    // No new text: an index never trips the newer-schema refusal.
    const fs::path path = root / kMainDocumentName;
    // Must come before the index is replaced, while the document on disk is still the earlier one.
    if (auto guarded = keep_conflict_copy(env, root, state, path, std::nullopt); !guarded) {
        return std::unexpected(guarded.error());
    }
    phases.push_back(micros_since(start));

    if (auto written = atomic_write(path, args.index); !written) return std::unexpected(written.error());
    // Only after a successful write, so the known fingerprint stays that of the text on disk.
    remember_disk_hash(state, args.index);
    phases.push_back(micros_since(start));

    (void)write_sync_meta(root, base::timefmt::rfc3339_utc(env.now()));
    (void)write_device_lock_at(env, root);
    phases.push_back(micros_since(start));

    // Until the new index is in place, the old one still needs its parts, so cleaning cannot move
    // up.
    clean_split_parts(root, args.keep);
    phases.push_back(micros_since(start));
    return phases;
}

// All or nothing: one absent or damaged part fails the call, and the error names every such part.
// A name asked for twice appears once in the answer.
base::Result<std::map<std::string, std::string>> split_read(const StorageEnv& env, const SplitReadArgs& args) {
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path doc = fs::path(*root_text) / kPartsFolderName;

    std::map<std::string, std::string> texts;
    std::vector<std::string> missing;
    for (const auto& name : args.names) {
        if (!is_part_name(name)) {
            // A name that is not a part name is reported as missing without touching the disk.
            missing.push_back(name);
            continue;
        }
        auto bytes = base::file_io::read_all(doc / name);
        // A damaged or foreign file must never be loaded as the document.
        if (!bytes || !part_matches_name(name, *bytes)) {
            missing.push_back(name);
            continue;
        }
        texts.insert_or_assign(name, std::move(*bytes));
    }
    if (!missing.empty()) return base::fail(missing_text(missing));
    return texts;
}

}  // namespace qn::storage
