#pragma once
// Libraries loaded into the process at run time by their full path, kept
// until the process ends: code that a loaded library handed out (threads,
// callbacks) may still run when its last user is gone.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace qn::platform {

// An opaque handle of a loaded library; never unloaded.
struct LibraryHandle {
    void* handle = nullptr;
};

// Loads the library with all its symbols resolved now and kept to itself
// (none of them joins the process's global namespace). The loader's own
// text on failure.
base::Result<LibraryHandle> load_library(const std::filesystem::path& path);

// The address of an exported symbol, or null when the library has none.
void* library_symbol(LibraryHandle library, std::string_view name);

}  // namespace qn::platform
