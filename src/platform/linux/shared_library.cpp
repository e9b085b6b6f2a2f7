#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace qn::platform {
namespace {

// dlerror's text belongs to the thread, but some C libraries keep one for
// the process; a lock keeps a load and its text together.
std::mutex g_loader_mutex;

}  // namespace

base::Result<LibraryHandle> load_library(const std::filesystem::path& path) {
    std::lock_guard lock(g_loader_mutex);
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return base::fail(why != nullptr ? why : "the library could not be loaded");
    }
    return LibraryHandle{handle};
}

void* library_symbol(LibraryHandle library, std::string_view name) {
    if (library.handle == nullptr) return nullptr;
    const std::string text(name);
    std::lock_guard lock(g_loader_mutex);
    return ::dlsym(library.handle, text.c_str());
}

}  // namespace qn::platform
