#pragma once
// The render engine's outcome in the program's error type.
#include "base/error.h"
#include "core/result.h"

namespace qn::gpuexport {

inline base::Result<void> engine(render::Result<void> result) {
    if (!result) return base::fail(result.error());
    return {};
}

}  // namespace qn::gpuexport
