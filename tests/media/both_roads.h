#pragma once
// Runs a reader on both roads: in place (interface) and handed over
// (render). The two must give the same record or the same message.
#include <cstddef>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"

namespace qn::media::testing {

namespace json = base::json;

inline json::Value must_parse(std::string_view text) {
    auto value = json::parse(text);
    if (!value) ADD_FAILURE() << "not JSON: " << text << ": " << value.error().message;
    return value ? *value : json::Value();
}

// `base` with the members of `patch` set and the keys in `drop` removed.
inline std::string edit(std::string_view base, std::string_view patch, const std::vector<std::string>& drop = {}) {
    json::Value object = must_parse(base);
    const json::Value changes = must_parse(patch);
    for (const auto& [key, value] : changes.items()) object[key] = value;
    for (const auto& key : drop) object.erase(key);
    return json::write(object);
}

// The array `array` with `item` added at its end.
inline std::string append(std::string_view array, std::string_view item) {
    json::Value value = must_parse(array);
    value.push_back(must_parse(item));
    return json::write(value);
}

// The first `items` members of the object `object_text` as a positional
// array of R, in R's field order.
template <class R>
std::string positional(std::string_view object_text, std::size_t items) {
    const json::Value object = must_parse(object_text);
    json::Value array = json::Value::array();
    std::apply([&](const auto&... field) { (array.push_back(object.at(std::string(field.key))), ...); }, R::fields);
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(items), array.end());
    return json::write(array);
}

template <class T>
base::Result<T> read_both(std::string_view text, base::Result<T> (*read)(const json::Value&),
                          base::Result<T> (*parse)(json::Value)) {
    const json::Value value = must_parse(text);
    auto in_place = read(value);
    auto handed = parse(json::Value(value));
    if (in_place.has_value() != handed.has_value()) {
        ADD_FAILURE() << "the roads disagree on " << text << ": "
                      << (in_place ? handed.error().message : in_place.error().message);
    } else if (in_place && !(*in_place == *handed)) {
        ADD_FAILURE() << "the roads read different records from " << text;
    } else if (!in_place && in_place.error().message != handed.error().message) {
        ADD_FAILURE() << "the roads refuse " << text << " differently: " << in_place.error().message << " / "
                      << handed.error().message;
    }
    return in_place;
}

// A case of a table: `error` empty when the text must be read.
struct Case {
    std::string name;
    std::string text;
    std::string error;
};

template <class T>
void run_cases(const std::vector<Case>& cases, base::Result<T> (*read)(const json::Value&),
               base::Result<T> (*parse)(json::Value)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = read_both(c.text, read, parse);
        if (c.error.empty()) {
            EXPECT_TRUE(got.has_value()) << c.text << ": " << (got ? "" : got.error().message);
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error().message, c.error) << c.text;
        }
    }
}

}  // namespace qn::media::testing
