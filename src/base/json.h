#pragma once
// Strict JSON reading and the two writers every subsystem uses.
//
// Reading: duplicate member names make the text invalid (unless a reader opts
// into last-wins), integer / unsigned / float kinds are kept apart, trailing
// text is refused, and error texts read like "trailing characters at line 1
// column 5" so that the messages the interface shows stay stable.
//
// Writing: records keep their declared field order (nlohmann::ordered_json),
// free-form objects list members in byte order of their names
// (nlohmann::json), non-finite floats become null, floats are written as the
// shortest text that reads back the same and always carry a point or an
// exponent.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::base::json {

struct ReadOptions {
    bool skip_bom = false;          // a leading U+FEFF is skipped
    bool duplicates_last_wins = false;  // a repeated member keeps its last value instead of failing
    // parse_ordered only: a repeated member is kept beside the first, in text
    // order, for readers that judge repeats by where they stand.
    bool keep_duplicates = false;
};

// Parses one JSON value from `text`. Errors are e.g. "expected value at line 1
// column 1", "EOF while parsing an object at line 1 column 7",
// "duplicate field `a` at line 1 column 12", "trailing characters at line 1
// column 4", "invalid escape at line 1 column 3".
Result<Value> parse(std::string_view text, ReadOptions options = {});
// The same, keeping the members in the order the text gives them.
Result<Record> parse_ordered(std::string_view text, ReadOptions options = {});

// Compact writers (no blanks).
std::string write(const Value& value);
std::string write(const Record& value);
// A free-form object whose members are all strings, members in byte order.
std::string write_string_map(const StringMap& members);
// Appends `raw` as the writers write a string: in double quotes, escaped as
// JSON requires ("\u001f" in lower case), text that is no UTF-8 repaired.
void append_string(std::string& out, std::string_view raw);
// Pretty writer: `indent` blanks per level, "key": value, no final newline.
std::string write_pretty(const Value& value, int indent = 2);
std::string write_pretty(const Record& value, int indent = 2);

// Typed reading of one member, with the refusal texts of the argument decoder:
// "invalid type: floating point `1.5`, expected u32",
// "invalid value: integer `4294967296`, expected u32",
// "invalid type: string \"x\", expected a boolean", "missing field `name`".
// `expected` names the wanted kind the way the messages do ("u32", "i64",
// "f64", "usize", "a string", "a boolean", "a sequence", "a map").
std::string describe_unexpected(const Value& value);  // e.g. "floating point `1.5`", "string \"x\"", "null"

Result<std::string> as_string(const Value& value);
// An object whose members are all strings; the texts are moved out of
// `value`. The first member that is no string is refused
// ("invalid type: integer `1`, expected a string"), a value that is no
// object with "expected a map".
Result<StringMap> as_string_map(Value value);
Result<bool> as_bool(const Value& value);
Result<std::int64_t> as_i64(const Value& value);
Result<std::uint64_t> as_u64(const Value& value);
Result<std::uint32_t> as_u32(const Value& value);
Result<double> as_f64(const Value& value);  // integers are accepted and widened
Result<std::uint64_t> as_usize(const Value& value);

// The refusals themselves, for readers of records.
Error invalid_type(const Value& value, std::string_view expected);   // "invalid type: {found}, expected {expected}"
Error invalid_value(const Value& value, std::string_view expected);  // "invalid value: {found}, expected {expected}"
Error invalid_length(std::size_t length, std::string_view expected); // "invalid length {length}, expected {expected}"
Error missing_field(std::string_view name);                         // "missing field `name`"
Error duplicate_field(std::string_view name);                       // "duplicate field `name`"

// `message` followed by " at line L column C" for the byte at `offset` of
// `text` (1-based lines, byte columns), as the reader's own faults read.
std::string located(std::string_view text, std::size_t offset, std::string_view message);

// The shortest text that reads back as the same double, always with a point
// or an exponent: 1.0, 0.1, 1e-7, 1e16, 1.2345678901234568e20, -0.0.
// Non-finite values give "NaN", "inf", "-inf" (the writers put null instead).
std::string float_text(double value);

}  // namespace qn::base::json
