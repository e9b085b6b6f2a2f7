/*
 * Looks up Brotli-compressed files by exact path and hands out views of them, decompressing only
 * when content is asked for. The two concrete tables supply lookup and hash lists; the base class
 * builds decompression and the joined hash list on top. One table reads a sorted index and a blob
 * it does not own, the other compresses files and owns the results. Entries and hash spans point
 * into that storage, which must outlive them.
 */
#include "config/assets.h"

#include <algorithm>
#include <utility>

#include "config/asset_codec.h"

namespace qn::config {

// Folds an unknown path and a failed decompression into the same empty result. A caller that needs
// the reason uses find and load, as load keeps the message.
std::optional<std::string> AssetTable::get(std::string_view path) const {
    const std::optional<AssetEntry> entry = find(path);
    if (!entry) {
        return std::nullopt;
    }
    base::Result<std::string> content = load(*entry);
    if (!content) {
        return std::nullopt;
    }
    return std::move(*content);
}

base::Result<std::string> AssetTable::load(const AssetEntry& entry) {
    // The recorded size is the exact length expected, so an entry whose size disagrees with its
    // stream fails here. The codec is not given the path, hence its addition to the message below.
    base::Result<std::string> content = brotli_decompress(entry.compressed, entry.size);
    if (!content) {
        return base::fail(content.error().message + ": " + std::string(entry.path));
    }
    return content;
}

std::vector<std::string> AssetTable::script_hashes(std::string_view page_path) const {
    const std::span<const std::string> global = global_script_hashes();
    const std::span<const std::string> page = page_script_hashes(page_path);
    std::vector<std::string> all(global.begin(), global.end());
    all.insert(all.end(), page.begin(), page.end());
    return all;
}

namespace {

// Takes the map by reference because the returned span points into it. A page without an entry
// gives an empty span, the same as a page with an empty list.
std::span<const std::string> hashes_of_page(const std::map<std::string, std::vector<std::string>, std::less<>>& pages,
                                            std::string_view page_path) {
    const auto it = pages.find(page_path);
    if (it == pages.end()) {
        return {};
    }
    return it->second;
}

}  // namespace

PackedAssetTable::PackedAssetTable(std::span<const PackedEntry> entries, const unsigned char* blob,
                                   std::vector<std::string> script_hashes,
                                   std::map<std::string, std::vector<std::string>, std::less<>> page_hashes)
    : entries_(entries), blob_(blob), script_hashes_(std::move(script_hashes)), page_hashes_(std::move(page_hashes)) {}

AssetEntry PackedAssetTable::view(const PackedEntry& entry) const {
    // The offset counts bytes from the start of the blob: offset 100 with compressed_size 40
    // covers bytes 100 to 139.
    const std::string_view data(reinterpret_cast<const char*>(blob_ + entry.offset), entry.compressed_size);
    return AssetEntry{entry.path, data, entry.size};
}

std::optional<AssetEntry> PackedAssetTable::find(std::string_view path) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [](const PackedEntry& entry, std::string_view key) { return entry.path < key; });
    // lower_bound finds the first path not below the key, which may be a different one: with
    // "/a.js" and "/c.js" stored, "/b.js" lands on "/c.js" and has to be turned down.
    if (it == entries_.end() || it->path != path) {
        return std::nullopt;
    }
    return view(*it);
}

std::vector<AssetEntry> PackedAssetTable::entries() const {
    std::vector<AssetEntry> all;
    all.reserve(entries_.size());
    for (const PackedEntry& entry : entries_) {
        all.push_back(view(entry));
    }
    return all;
}

std::span<const std::string> PackedAssetTable::global_script_hashes() const { return script_hashes_; }

std::span<const std::string> PackedAssetTable::page_script_hashes(std::string_view page_path) const {
    return hashes_of_page(page_hashes_, page_path);
}

base::Result<MemoryAssetTable> MemoryAssetTable::build(const std::map<std::string, std::string>& files, int quality) {
    MemoryAssetTable table;
    // Views of the keys in `files`, which stays unchanged during the call, so sorting moves no
    // strings.
    std::vector<std::string_view> scripts;
    for (const auto& [path, content] : files) {
        if (!path.starts_with('/')) {
            return base::fail("asset path must start with \"/\": " + path);
        }
        base::Result<std::string> compressed = brotli_compress(content, path, quality);
        if (!compressed) {
            return std::unexpected(compressed.error());
        }
        // The uncompressed length is stored because load later needs it as the expected size.
        table.files_.emplace(path, Stored{std::move(*compressed), content.size()});
        if (is_script_path(path)) {
            scripts.push_back(path);
        }
        if (extension_of(path) == "html") {
            table.page_hashes_.emplace(path, std::vector<std::string>{});
        }
    }
    // The map was walked in byte order, which puts "/B.js" before "/a.js"; the hash list needs
    // "/a.js" first.
    std::sort(scripts.begin(), scripts.end(), path_less_case_insensitive);
    for (std::string_view path : scripts) {
        // Hashes the original content, not the compressed stream, because a browser checks a
        // policy hash against the script text.
        table.script_hashes_.push_back(script_hash(files.find(std::string(path))->second));
    }
    return table;
}

std::optional<AssetEntry> MemoryAssetTable::find(std::string_view path) const {
    const auto it = files_.find(path);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return AssetEntry{it->first, it->second.compressed, it->second.size};
}

std::vector<AssetEntry> MemoryAssetTable::entries() const {
    std::vector<AssetEntry> all;
    all.reserve(files_.size());
    for (const auto& [path, stored] : files_) {
        all.push_back(AssetEntry{path, stored.compressed, stored.size});
    }
    return all;
}

std::span<const std::string> MemoryAssetTable::global_script_hashes() const { return script_hashes_; }

std::span<const std::string> MemoryAssetTable::page_script_hashes(std::string_view page_path) const {
    return hashes_of_page(page_hashes_, page_path);
}

}  // namespace qn::config
