#pragma once
// The graphics card's hardware encoding sessions that GPU exports hold,
// counted per encoder family in one process-wide table, with each family's
// fixed limit. Any thread; each call does all its work under the table's lock.
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::gpuexport {

struct HwSession {
    // The family counted ("nvenc", "qsv", "amf"); empty: nothing counted.
    std::string family;
};

// Granted, with or without a family (by the name's ending, letter case and
// blanks counting), or "{encoder}: занято {count} из {limit} сессий кодирования карты".
base::Result<HwSession> hw_session_acquire(std::string_view encoder);
// An empty or unknown family, or a count of 0, changes nothing.
void hw_session_release(std::string_view family);

}  // namespace qn::gpuexport
