#pragma once
// What the engine tells about its adapter: whether it is a software
// rasteriser and the one-line JSON report the export hands to the interface.
#include <string>
#include <string_view>

#include "core/adapter.h"

namespace qn::render {

bool is_software(const AdapterInfo& info);

// The report's string escaping: backslashes doubled, then quotes escaped,
// then control characters U+0000…U+001F as \u00XX so that the report stays
// valid JSON whatever a driver calls itself.
std::string escape_report_text(std::string_view text);

std::string adapter_report(const Adapter& adapter);

}  // namespace qn::render
