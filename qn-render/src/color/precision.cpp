/*
 * Maps a frame's precision to the texture format of its working targets and to the mode number its
 * passes are given; a value outside the enum gets the half-float answers.
 */
#include "color/precision.h"

namespace qn::render {

TextureFormat working_format(Precision precision) {
    switch (precision) {
        case Precision::Half: return TextureFormat::Rgba16Float;
        case Precision::Full: return TextureFormat::Rgba32Float;
        case Precision::Code8: return TextureFormat::Rgba8Unorm;
    }
    return TextureFormat::Rgba16Float;
}

float work_mode(Precision precision, bool linear) {
    switch (precision) {
        case Precision::Half: return linear ? 0.25f : 0.0f;
        case Precision::Full: return linear ? 2.25f : 2.0f;
        case Precision::Code8: return 1.0f;
    }
    return 0.0f;
}

}  // namespace qn::render
