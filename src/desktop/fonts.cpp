/*
 * Turns a set of font folders into a sorted list of families and their variants. The scan walks
 * the roots, condenses the files it finds into a stamp, and parses them only when the cache holds
 * no list for that stamp. Parsing goes file by file and face by face: names and style are picked
 * out of a face, the face is filed under its family, and one sort ends the run. Folders, files and
 * faces that cannot be read are passed over, so a scan reports no error. The cache's mutex is held
 * while a list is copied in or out, not during the scan.
 */
#include "desktop/fonts.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

#include "base/file_io.h"
#include "base/runtime.h"
#include "base/text.h"

namespace qn::desktop {

namespace fs = std::filesystem;

namespace {

// A root is level 0, so root/a/b/c is still listed and root/a/b/c/d is not entered. The limit also
// ends the recursion when a folder link leads back to a parent.
constexpr int deepest_level = 3;
constexpr std::uint16_t windows_platform = 3;
constexpr std::uint16_t english_us = 0x0409;

// The caller must make sure that four bytes exist at `at`. The cast to unsigned char keeps a byte
// of 0x80 or more from being sign-extended over the higher bits.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Overwrites four bytes that must already exist, highest byte first, so that be32 reads the same
// number back.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

std::string ascii_lower(std::string_view text) { return base::text::lowercase_ascii(text); }

bool font_extension(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name such as ".ttf" is a hidden file without an extension, not a font.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "otc";
}

void list_folder(const fs::path& folder, int level, std::vector<fs::path>& out) {
    std::error_code error;
    // A folder that cannot be opened adds nothing; an error in mid-listing ends this folder but
    // keeps the files already found.
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const fs::directory_entry& entry = *it;
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) {
            if (level < deepest_level) list_folder(entry.path(), level + 1, out);
        } else if (font_extension(entry.path())) {
            out.push_back(entry.path());
        }
    }
}

// UTF-16 big-endian to UTF-8; none for a lone surrogate or an odd length.
std::optional<std::string> utf16be(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        // A low surrogate is legal only as the second half of a pair, and that half is consumed
        // below, so one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // two bytes then skips the low half.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        base::text::append_utf8(out, unit);
    }
    return out;
}

// Platform 0 is Unicode, and Windows encodings 0 (symbol) and 1 (BMP) are stored as UTF-16
// big-endian too. Other records use encodings that utf16be would misread.
bool decodable(const platform::FontNameRecord& record) {
    return record.platform == 0 || (record.platform == windows_platform && record.encoding <= 1);
}

struct FaceDescription {
    std::string family;
    FontVariant variant;
};

// Name 1 is the plain family, which is required and becomes the CSS name. Names 16 and 17 are the
// typographic family and style; they are preferred for grouping and labels because name 1 may
// split one design into several families.
std::optional<FaceDescription> describe(const platform::FontFaceData& face) {
    auto css = font_name(face.names, 1);
    if (!css) return std::nullopt;
    FaceDescription d;
    d.family = font_name(face.names, 16).value_or(*css);
    if (d.family.starts_with('.')) return std::nullopt;
    // Moved only now: the family above may have been copied from the same string.
    d.variant.css = std::move(*css);
    d.variant.label = font_name(face.names, 17).value_or(font_name(face.names, 2).value_or("Regular"));
    d.variant.weight = face.weight_class.value_or(400);
    // Bit 0 of fsSelection marks italic. A non-zero slant angle counts as well, and a missing
    // field counts as zero.
    d.variant.italic = (face.fs_selection.value_or(0) & 1U) != 0 || face.italic_angle.value_or(0) != 0;
    return d;
}

// `index` maps a family name to its position in `families`. The positions hold only while families
// are appended, so sorting has to wait until the last face is in.
void add_face(std::vector<FontFamily>& families, std::map<std::string, std::size_t>& index, FaceDescription face) {
    auto [it, added] = index.try_emplace(face.family, families.size());
    if (added) families.push_back(FontFamily{face.family, {}});
    auto& variants = families[it->second].variants;
    const std::string css = ascii_lower(face.variant.css);
    // The label is not compared: of two files with the same weight, slant and CSS name (ASCII case
    // aside), the one read first supplies the variant.
    const bool twin = std::any_of(variants.begin(), variants.end(), [&](const FontVariant& v) {
        return v.weight == face.variant.weight && v.italic == face.variant.italic && ascii_lower(v.css) == css;
    });
    if (!twin) variants.push_back(std::move(face.variant));
}

// Variants go by weight, upright before italic; families go by their lower-cased name. Both sorts
// are stable, so ties keep the order in which the files were read.
void sort_families(std::vector<FontFamily>& families) {
    for (auto& family : families) {
        std::stable_sort(family.variants.begin(), family.variants.end(), [](const FontVariant& a, const FontVariant& b) {
            return a.weight != b.weight ? a.weight < b.weight : (!a.italic && b.italic);
        });
    }
    std::vector<std::pair<std::string, FontFamily>> keyed;
    keyed.reserve(families.size());
    // std::move alone moves nothing: the key is computed from the name before the pair's
    // constructor empties the family.
    for (auto& family : families) keyed.emplace_back(base::text::lowercase_full(family.name), std::move(family));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    families.clear();
    for (auto& [key, family] : keyed) families.push_back(std::move(family));
}

}  // namespace

std::optional<std::vector<FontFamily>> FontListCache::list_for(const FontStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (!cached_ || cached_->first != stamp) return std::nullopt;
    return cached_->second;
}

void FontListCache::store(const FontStamp& stamp, const std::vector<FontFamily>& families) {
    std::lock_guard lock(mutex_);
    // There is a single slot, so a new stamp replaces the earlier list.
    cached_.emplace(stamp, families);
    ++stores_;
}

std::uint64_t FontListCache::stores() {
    std::lock_guard lock(mutex_);
    return stores_;
}

std::vector<fs::path> font_roots(const std::vector<fs::path>& dirs) {
    std::vector<fs::path> normal;
    for (const auto& dir : dirs) {
        fs::path p = dir.lexically_normal();
        // The relative-path test leaves a bare "/" alone, whose file name is empty as well.
        if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
        normal.push_back(std::move(p));
    }
    // True when all components of `outer` begin `inner`. So "/a/bc" is not inside "/a/b", while
    // equal paths are inside each other.
    auto inside = [](const fs::path& inner, const fs::path& outer) {
        return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    std::vector<fs::path> roots;
    for (std::size_t i = 0; i < normal.size(); ++i) {
        bool nested = false;
        for (std::size_t j = 0; j < normal.size() && !nested; ++j) {
            if (i == j || !inside(normal[i], normal[j])) continue;
            // Of two equal entries the first stays.
            nested = !inside(normal[j], normal[i]) || j < i;
        }
        // The normalised copies serve only the comparison; the caller's own spelling is returned.
        if (!nested) roots.push_back(dirs[i]);
    }
    return roots;
}

std::vector<fs::path> system_font_dirs() {
    std::vector<fs::path> dirs;
    for (auto& dir : font_roots(platform::configured_font_dirs())) {
        std::error_code error;
        if (fs::is_directory(dir, error)) dirs.push_back(std::move(dir));
    }
    return dirs;
}

std::vector<fs::path> font_files(const std::vector<fs::path>& roots) {
    std::vector<fs::path> files;
    for (const auto& root : roots) list_folder(root, 0, files);
    return files;
}

FontStamp font_stamp(const std::vector<fs::path>& files) {
    FontStamp stamp;
    // Files whose time cannot be read still count here, though they add nothing to the time.
    stamp.count = files.size();
    for (const auto& file : files) {
        std::error_code error;
        const auto written = fs::last_write_time(file, error);
        if (error) continue;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::file_clock::to_sys(written).time_since_epoch())
                            .count();
        // A time before 1970 is skipped, as the unsigned cast would turn it into a huge value that
        // hides every real change.
        if (ms >= 0) stamp.time_ms = std::max(stamp.time_ms, static_cast<std::uint64_t>(ms));
    }
    return stamp;
}

std::uint32_t font_face_count(std::string_view file) {
    // A collection starts with a tag, a version and the face count at byte 8; the 4-byte face
    // offsets follow from byte 12. The size test comes first because the subtraction below would
    // wrap on a shorter file.
    if (file.size() < 12 || file.substr(0, 4) != "ttcf") return 1;
    const std::uint64_t room = (file.size() - 12) / 4;
    // A 20-byte file has room for (20 - 12) / 4 = 2 offsets, so a claimed count of 5 becomes 2 and
    // the loop below stays inside the file.
    const auto claimed = static_cast<std::uint32_t>(std::min<std::uint64_t>(be32(file, 8), room));
    for (std::uint32_t i = 0; i < claimed; ++i) {
        if (be32(file, 12 + static_cast<std::size_t>(i) * 4) >= file.size()) return i;
    }
    return claimed;
}

std::optional<std::string> font_name(const std::vector<platform::FontNameRecord>& records, std::uint16_t name_id) {
    std::optional<std::string> first;
    for (const auto& record : records) {
        // This ends the search rather than skipping one record: what follows is not looked at, and
        // the best name so far is the answer.
        if (record.platform > 4) break;
        if (record.name_id != name_id || !decodable(record)) continue;
        auto text = utf16be(record.text);
        if (!text) continue;
        std::string trimmed(base::text::trim_unicode(*text));
        // A blank name counts as absent, which lets the caller fall back to another name ID.
        if (trimmed.empty()) continue;
        if (record.platform == windows_platform && record.language == english_us) return trimmed;
        if (!first) first = std::move(trimmed);
    }
    return first;
}

std::vector<FontFamily> font_families(const std::vector<fs::path>& files) {
    platform::FontReader reader;
    std::vector<FontFamily> families;
    std::map<std::string, std::size_t> index;
    for (const auto& file : files) {
        auto bytes = base::file_io::read_all(file);
        // A file that cannot be read, perhaps removed since the listing, costs only its own faces.
        if (!bytes) continue;
        const std::uint32_t faces = font_face_count(*bytes);
        // The reader trusts a collection's header: give it the count the file can hold.
        if (bytes->size() >= 12 && bytes->starts_with("ttcf") && be32(*bytes, 8) != faces) put_be32(*bytes, 8, faces);
        for (std::uint32_t i = 0; i < faces; ++i) {
            auto face = reader.face(*bytes, i);
            // One unreadable face does not end the collection; the other indices are still tried.
            if (!face) continue;
            if (auto described = describe(*face)) add_face(families, index, std::move(*described));
        }
    }
    sort_families(families);
    return families;
}

// The folders are walked and the file times read on each call; a cache hit saves only the parsing.
// Callers that miss at the same moment each build the list, and the last one to store wins.
std::vector<FontFamily> scan_fonts(FontListCache& cache, const std::vector<fs::path>& roots) {
    const auto files = font_files(roots);
    const FontStamp stamp = font_stamp(files);
    if (auto cached = cache.list_for(stamp)) return std::move(*cached);
    auto families = font_families(files);
    cache.store(stamp, families);
    return families;
}

std::vector<FontFamily> scan_system_fonts() {
    // Built once on first use, and shared by the warm-up and later requests.
    static FontListCache cache;
    return scan_fonts(cache, system_font_dirs());
}

void start_font_warmup() {
    // On the runtime's pool, which the shutdown waits for, so no scan outlives the cache.
    (void)base::Runtime::global().spawn_blocking([] { (void)scan_system_fonts(); });
}

}  // namespace qn::desktop
