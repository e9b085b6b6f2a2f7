#pragma once
// The table of interface files compiled into the program: Brotli-compressed
// entries addressed by exact path ("/index.html", "/assets/…"), plus the
// script hashes that go into the page policy.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::config {

struct AssetEntry {
    std::string_view path;        // leading "/"
    std::string_view compressed;  // Brotli stream
    std::size_t size = 0;         // decompressed length
};

class AssetTable {
public:
    virtual ~AssetTable() = default;

    // Called once when the application starts; the tables here need nothing.
    virtual void setup() const {}

    // The entry with exactly this path, still compressed.
    virtual std::optional<AssetEntry> find(std::string_view path) const = 0;

    // Every entry in byte order of the paths.
    virtual std::vector<AssetEntry> entries() const = 0;

    // The hashes of every script, in case-insensitive path order.
    virtual std::span<const std::string> global_script_hashes() const = 0;

    // Further hashes kept for one page ("/index.html" has none).
    virtual std::span<const std::string> page_script_hashes(std::string_view page_path) const = 0;

    // Decompressed content of the entry with exactly this path; nothing when
    // the path is unknown or the stored stream does not decompress.
    std::optional<std::string> get(std::string_view path) const;

    // Decompresses one entry into a new buffer.
    static base::Result<std::string> load(const AssetEntry& entry);

    // The global hashes followed by the page's own.
    std::vector<std::string> script_hashes(std::string_view page_path) const;

protected:
    AssetTable() = default;
    AssetTable(const AssetTable&) = default;
    AssetTable& operator=(const AssetTable&) = default;
};

// One row of a packed index: the blob holds every entry back to back.
struct PackedEntry {
    std::string_view path;
    std::uint64_t offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
};

// A table over data generated at build time. `entries` must be sorted by
// path in byte order (the packer writes it so).
class PackedAssetTable final : public AssetTable {
public:
    PackedAssetTable(std::span<const PackedEntry> entries, const unsigned char* blob,
                     std::vector<std::string> script_hashes, std::map<std::string, std::vector<std::string>, std::less<>> page_hashes);

    std::optional<AssetEntry> find(std::string_view path) const override;
    std::vector<AssetEntry> entries() const override;
    std::span<const std::string> global_script_hashes() const override;
    std::span<const std::string> page_script_hashes(std::string_view page_path) const override;

private:
    AssetEntry view(const PackedEntry& entry) const;

    std::span<const PackedEntry> entries_;
    const unsigned char* blob_;
    std::vector<std::string> script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// A table built in memory from uncompressed files, compressed and hashed the
// same way as the packer does it. Keys are paths with a leading "/".
class MemoryAssetTable final : public AssetTable {
public:
    static base::Result<MemoryAssetTable> build(const std::map<std::string, std::string>& files, int quality = 11);

    std::optional<AssetEntry> find(std::string_view path) const override;
    std::vector<AssetEntry> entries() const override;
    std::span<const std::string> global_script_hashes() const override;
    std::span<const std::string> page_script_hashes(std::string_view page_path) const override;

private:
    struct Stored {
        std::string compressed;
        std::size_t size = 0;
    };
    MemoryAssetTable() = default;

    std::map<std::string, Stored, std::less<>> files_;
    std::vector<std::string> script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// The table compiled into this program from the interface build.
const AssetTable& embedded_assets();

}  // namespace qn::config
