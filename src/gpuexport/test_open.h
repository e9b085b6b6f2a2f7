#pragma once
// One short encoder run that encodes a single black frame of the export's
// size into nothing, to learn whether a hardware encoder opens on this
// machine before an export commits to it. Blocks the calling thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "base/error.h"

namespace qn::gpuexport {

inline constexpr std::chrono::seconds test_open_limit{30};

// Success; "{encoder}: {first non-blank error line}" ("кодер не открылся"
// without one); "{encoder}: кодер не ответил за {s} с" when it runs past
// `limit` (then it is killed); the system's text when it cannot start.
base::Result<void> test_open_encoder(const std::filesystem::path& ffmpeg, std::string_view encoder,
                                     std::uint32_t width, std::uint32_t height,
                                     std::chrono::milliseconds limit = test_open_limit, std::stop_token stop = {});

}  // namespace qn::gpuexport
