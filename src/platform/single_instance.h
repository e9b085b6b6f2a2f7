#pragma once
// One running instance per user: the first start listens on a local socket;
// a later start hands its arguments and working folder to it and ends.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

struct SecondStart {
    std::vector<std::string> args;  // the whole argument list, program path first
    std::string cwd;
};

enum class InstanceRole { first, handed_over };

// The socket of the instance named `id`: in $XDG_RUNTIME_DIR, else in the
// user's cache folder.
std::filesystem::path instance_socket_path(const std::string& id);

// Becomes the running instance or hands `own` to the one that runs. As the
// first, every later start reaches `on_second` on the main thread once the
// event loop runs. An error means no guard could be set up; the caller may
// run unguarded.
base::Result<InstanceRole> claim_single_instance(const std::string& id, const SecondStart& own,
                                                 std::function<void(SecondStart)> on_second);

// Closes the listener and removes the socket. Main thread.
void release_single_instance();

}  // namespace qn::platform
