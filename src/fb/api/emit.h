#pragma once
// How review work hands its events on: the event's type and its payload; the
// receiver adds `type` and sends it to the page as "fb-event".
#include <functional>
#include <string_view>

#include "base/json.h"

namespace qn::fb {

using FbEmit = std::function<void(std::string_view kind, base::json::Value payload)>;

}  // namespace qn::fb
