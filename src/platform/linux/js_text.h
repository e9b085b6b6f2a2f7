#pragma once
// Texts of the page's script messages, read with their length: a NUL inside
// stays, and nothing after it is lost.
#include <jsc/jsc.h>

#include <optional>

#include "base/shared_text.h"

namespace qn::platform::gtk {

// The UTF-8 bytes of a string value, in the one buffer JavaScriptCore
// converts it into. A string holding an unpaired surrogate has no UTF-8
// form: it gives the text up to the surrogate followed by the three bytes a
// surrogate would take (ED A0 80), which no strict reader accepts and no
// command name matches.
base::SharedText js_text(JSCValue* string);

// The member `name` of an object when it is a string; none otherwise.
std::optional<base::SharedText> js_string_member(JSCValue* object, const char* name);

}  // namespace qn::platform::gtk
