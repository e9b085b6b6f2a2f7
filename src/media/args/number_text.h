#pragma once
// The encoder tool's one way of writing real numbers into command lines and
// filter texts: fixed point with a stated number of decimals, or the shortest
// decimal that reads back as the same double.
#include <cstdint>
#include <string>

namespace qn::media {

// Fixed point, rounded half to even on the binary value as printf does:
// fixed_decimals(1.5, 6) is "1.500000", fixed_decimals(12.5, 4) "12.5000".
std::string fixed_decimals(double value, int decimals);

// The same, appended to `out`.
void append_fixed(std::string& out, double value, int decimals);

inline std::string fixed3(double value) { return fixed_decimals(value, 3); }
inline std::string fixed4(double value) { return fixed_decimals(value, 4); }
inline std::string fixed6(double value) { return fixed_decimals(value, 6); }

// The shortest decimal that reads back as the same double, never with an
// exponent and without a fraction when the value is whole: 25, 29.97,
// 23.976023976023978, 0.0000001. Negative zero is "0"; non-finite values
// are "nan", "inf" and "-inf".
std::string shortest_decimal(double value);

// value × 1000 rounded half away from zero, as a whole number: 1.25 gives
// 1250. Not a number gives 0; values past the 64-bit range are clamped.
std::int64_t whole_milliseconds(double value);

}  // namespace qn::media
