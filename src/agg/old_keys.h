#pragma once
// The API keys of outside AI providers that older versions kept in the
// credential store: removed at every start, on a thread of their own.
#include <string>
#include <vector>

#include "platform/credentials.h"

namespace qn::agg {

// Removes the five provider entries of the program's service; answers the
// line for standard error ("" when nothing was removed). "No entry" is
// nothing to do; a store failure gets a line of its own.
std::string remove_old_provider_keys(platform::CredentialStore& store);

// Runs it on a detached thread against the system's store and writes the line.
void start_old_key_removal();

}  // namespace qn::agg
