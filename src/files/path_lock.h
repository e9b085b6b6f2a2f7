#pragma once
// One process-wide mutex per path, for the read-modify-write of the files
// area's JSON maps (_index.json, _refs.json, _meta.json) and for placing a
// stored file under its content name. Taken in this order when several are
// needed: a blob, an object folder, _refs.json, _meta.json; _index.json on
// its own.
#include <filesystem>
#include <string>

namespace qn::files {

class PathLock {
public:
    // Blocks until no other holder of the same path (spelled the same after
    // lexical normalisation) is left.
    explicit PathLock(const std::filesystem::path& path);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    struct Slot;

private:
    std::string key_;
    Slot* slot_;
};

}  // namespace qn::files
