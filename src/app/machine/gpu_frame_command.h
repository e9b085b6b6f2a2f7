#pragma once
// qn_test_gpu_frame, registered only with --automation: renders one compiled
// frame with the render engine the way an export does and answers the final
// working target as code values.
#include "app/dispatch/dispatch.h"

namespace qn::app {

// The header "x-sources" holds a JSON array of [handle, width, height]; the
// raw body holds those pictures' RGBA bytes in that order, then the frame.
// Answers little-endian f32 R, G, B, A per pixel in code units 0…255,
// straight alpha, rows from the top, or rejects with the engine's text.
// With the header "x-readback" naming a pipe format ("rgba", "rgba64le",
// "gbrapf32le", "gbrpf32le") the frame goes through the export's output
// pass and read-back instead, and the answer is exactly the bytes the
// encoder would read.
// Runs on the blocking pool: it opens a device and waits for the GPU.
CommandSpec test_gpu_frame_command();

}  // namespace qn::app
