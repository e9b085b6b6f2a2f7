#pragma once
// A JSON text as the review client receives it: already parsed.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace qn::fb::testing {

inline base::json::Value parsed(const std::string& text) {
    auto value = base::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : base::json::Value();
}

}  // namespace qn::fb::testing
