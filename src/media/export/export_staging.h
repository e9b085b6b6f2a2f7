#pragma once
// The place an export's encoder writes into until the render succeeded: a
// hidden file beside the output (its extension kept for the tool), or a
// hidden folder beside the sequence folder. Removed on every way out unless
// published, so a failed export never costs an earlier one of that name.
#include <filesystem>

#include "base/error.h"
#include "media/export/export_job.h"

namespace qn::media {

class ExportStaging {
public:
    static base::Result<ExportStaging> reserve(const ExportTarget& target);
    ExportStaging(ExportStaging&& other) noexcept;
    ExportStaging& operator=(ExportStaging&&) = delete;
    ~ExportStaging() { discard(); }

    // What the encoder writes: the part file, or the frame pattern.
    std::filesystem::path output() const;
    const ExportTarget& target() const { return target_; }

    void discard();
    // Moves the finished output over its place; an earlier file or sequence
    // folder of that name goes only once the new one is in.
    base::Result<void> publish();

private:
    ExportStaging(ExportTarget target, std::filesystem::path path) : target_(std::move(target)), path_(std::move(path)) {}
    ExportTarget target_;
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace qn::media
