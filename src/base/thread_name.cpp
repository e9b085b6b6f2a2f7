/*
 * Reads the name through pthreads into a zero-filled local buffer and copies it out as a string.
 */
#include "base/thread_name.h"

#include <pthread.h>

namespace qn::base {

std::string current_thread_name() {
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace qn::base
