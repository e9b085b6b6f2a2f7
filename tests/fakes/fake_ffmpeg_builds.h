#pragma once
// The encoder-build routes of the maker's service double: the manifest
// "/v1/ffmpeg" and a small ZIP archive with stand-in ffmpeg and ffprobe
// programs (shell scripts answering "-version"), with switches for the ways
// the real service and its archive can let a download down.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_service.h"

namespace qn::fakes {

// Files of a ZIP archive (name, bytes), written in order.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
std::string zip_bytes(const ZipEntries& entries);

struct FfmpegArchiveLayout {
    std::string folder;          // "" or e.g. "bin/": where the programs sit in the archive
    bool with_ffprobe = true;
    std::string version_line = "ffmpeg version qn-stand-in";
};

// The archive's files: the two programs, a read-me beside them.
ZipEntries stand_in_ffmpeg_entries(const FfmpegArchiveLayout& layout);

class FakeFfmpegBuilds {
public:
    enum class Manifest { build, status_503, garbage, blank_digest };

    struct Switches {
        Manifest manifest = Manifest::build;
        bool size_as_bytes = false;  // "bytes" in place of "size"
        bool announce_size = true;   // the manifest carries the archive's size
        bool wrong_digest = false;   // the manifest's digest is another file's
        bool digest_upper = false;   // the digest in upper case with blanks around it
        std::chrono::milliseconds manifest_delay{0};
    };

    static constexpr const char* manifest_path = "/v1/ffmpeg";
    static constexpr const char* archive_path = "/assets/ffmpeg/qn-stand-in.zip";

    FakeFfmpegBuilds(FakeService& service, const FfmpegArchiveLayout& layout = {}, std::string version = "2026-10-01");

    void set(Switches switches);
    // The archive route; change it between requests (a cut, a status for ranges).
    FileRoute& archive_route() { return *route_; }

    const std::string& version() const { return version_; }
    const std::string& archive() const { return route_->bytes; }
    std::string sha256() const;
    // "https://<host>/assets/ffmpeg/qn-stand-in.zip" for the host the test's service setting names.
    std::string archive_url(const std::string& host) const;

private:
    std::string manifest_body(const std::string& host) const;

    std::string version_;
    std::shared_ptr<FileRoute> route_;
    mutable std::mutex mutex_;
    Switches switches_;
};

}  // namespace qn::fakes
