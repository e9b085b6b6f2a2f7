#pragma once
// Whether the system's spell checker has a dictionary for a language.
#include <string>

namespace qn::platform {

// The tag goes to the checker unchanged ("ru", "en-US", "en_US"). Fails
// open: true whenever the checker cannot be reached or asked.
bool spellcheck_supported(const std::string& lang);

}  // namespace qn::platform
