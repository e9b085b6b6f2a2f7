/*
 * Parses NUL-terminated JSON text for tests that know it is valid.
 */
#pragma once
#include "base/json.h"

namespace qn::agg::testing {

inline base::json::Value J(const char* text) { return base::json::parse(text).value(); }

}  // namespace qn::agg::testing
