#include "platform/vips_library.h"

#include "base/text.h"
#include "platform/shared_library.h"

namespace qn::platform {
namespace {

// The soname of libvips 8, the series whose headers the program is built on.
constexpr const char* vips_soname = "libvips.so.42";

}  // namespace

base::Result<VipsCalls> load_vips(const char* soname) {
    auto library = load_library(soname);
    if (!library) return base::fail("libvips не загрузилась: " + library.error().message);
    VipsCalls calls;
    std::string missing;
#define QN_VIPS_RESOLVE(name)                                                                              \
    calls.name = reinterpret_cast<decltype(calls.name)>(library_symbol(*library, "vips_" #name));         \
    if (calls.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "vips_" #name;
    QN_VIPS_CALLS(QN_VIPS_RESOLVE)
#undef QN_VIPS_RESOLVE
    if (!missing.empty()) return base::fail("в libvips нет " + missing);
    if (calls.init("qn") != 0) return base::fail("libvips не запустилась: " + vips_failure(calls));
    // Pictures come one now and then: no operation is worth keeping.
    calls.cache_set_max(0);
    // One worker per pipeline: with more, a loader's error raised on one of
    // them can be lost, and a cut file then comes back as a whole picture
    // with rows never read. The decoders themselves read in one stream anyway.
    calls.concurrency_set(1);
    return calls;
}

base::Result<const VipsCalls*> vips() {
    static const base::Result<VipsCalls> loaded = load_vips(vips_soname);
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

std::string vips_failure(const VipsCalls& calls) {
    char* raw = calls.error_buffer_copy();
    std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    text = std::string(base::text::trim_unicode(text));
    return text.empty() ? std::string("libvips") : text;
}

}  // namespace qn::platform
