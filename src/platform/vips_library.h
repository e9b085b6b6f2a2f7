#pragma once
// libvips, loaded with the first picture rather than linked: it brings some
// twenty libraries (SVG, PDF, HDF5, FITS, EXR, FFTW, OpenMP…) whose loading
// and relocation every start paid for, with about 5 MiB kept resident, though
// most sessions read no picture at all.
#include <vips/vips.h>

#include <string>

#include "base/error.h"

namespace qn::platform {

// The calls the program makes, named as libvips names them without its
// `vips_` prefix.
#define QN_VIPS_CALLS(X)                                                                                            \
    X(init) X(cache_set_max) X(concurrency_set) X(error_buffer_copy) X(error_clear)                 \
    X(image_new_from_buffer) X(image_new_from_memory) X(image_write_to_buffer) X(image_write_to_memory)            \
    X(image_get_width) X(image_get_height) X(image_get_bands) X(image_get_format) X(image_get_interpretation)      \
    X(pngload_buffer) X(pngsave_buffer) X(jpegsave_buffer) X(colourspace) X(bandjoin_const1) X(region_new)         \
    X(region_prepare)

struct VipsCalls {
#define QN_VIPS_FIELD(name) decltype(&::vips_##name) name = nullptr;
    QN_VIPS_CALLS(QN_VIPS_FIELD)
#undef QN_VIPS_FIELD
};

// The calls of the libvips under `soname`, resolved and started (no
// operation cache, one worker per pipeline); the loader's text when it is
// missing, lacks a call or would not start.
base::Result<VipsCalls> load_vips(const char* soname);

// libvips 8 as the program uses it, loaded once for the process.
base::Result<const VipsCalls*> vips();

// libvips's messages since the last call, trimmed, and its buffer
// cleared; "libvips" when it left none.
std::string vips_failure(const VipsCalls& calls);

}  // namespace qn::platform
