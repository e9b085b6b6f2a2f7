#pragma once
// Where a GPU export's wall time goes, summed over its frames: what the
// export thread spent waiting or working at each hand-off. The benchmark
// reads it from the finish; the interface's reply does not carry it.
#include <chrono>
#include <cstdint>

namespace qn::gpuexport {

struct StageTimes {
    using Span = std::chrono::nanoseconds;
    std::uint64_t frames = 0;
    Span open{0};      // native decoders' start at a clip's first use: the colour probe and calibration
    Span decode{0};    // waiting for native decoders' frames
    Span transfer{0};  // sources into textures: uploads and YUV conversions
    Span record{0};    // the compiled frame decoded, recorded and submitted
    Span gpu{0};       // waiting for the device to finish a frame
    Span readback{0};  // mapped rows into the pipe's bytes
    Span encode{0};    // blocked handing frames to the encoder's full queue
    Span drain{0};     // the encoder finishing after the last frame

    // Decode, transfer, read-back and encode: the time outside rendering.
    Span outside() const { return open + decode + transfer + readback + encode + drain; }
};

// Adds the time from its making to its end to one span.
class StageClock {
public:
    explicit StageClock(StageTimes::Span& into) : into_(into), start_(std::chrono::steady_clock::now()) {}
    ~StageClock() { into_ += std::chrono::steady_clock::now() - start_; }
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

private:
    StageTimes::Span& into_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qn::gpuexport
