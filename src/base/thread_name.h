#pragma once
// The name of the calling thread (set with file_io::set_thread_name), for
// crash records that say where a failure happened.
#include <string>

namespace qn::base {

// Empty when the thread has no name or it cannot be read.
std::string current_thread_name();

}  // namespace qn::base
