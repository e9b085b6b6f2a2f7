#pragma once
// Which hardware encoders of a build work on this machine. A build lists
// encoders for devices the machine may not have, and an export that tries
// one of them first waits on it before falling back: each listed encoder is
// tried once by a short trial encode, and the answers are kept while the
// executable file and the graphics drivers stay the same.
#include <filesystem>
#include <string>
#include <vector>

#include "media/encoder/media_env.h"

namespace qn::media {

// The listed hardware encoders (`hw_encoders_present`) whose trial encode
// succeeded, in table order. Probes run one at a time; a caller that comes
// while one runs waits for it and takes its answer.
std::vector<std::string> hw_encoders_working(const MediaEnv& env, const std::filesystem::path& ffmpeg);

// A text that changes when a graphics driver comes, goes or is replaced:
// the device nodes, the kernel modules' versions and the user-space
// libraries the hardware encoders load.
std::string system_driver_stamp();

}  // namespace qn::media
