#pragma once
// Member lists of records: a record names its members once, each with the
// JSON key it is read from and written to:
//
//     static constexpr auto fields = std::tuple{field("waitMs", &Args::wait_ms)};
#include <string_view>
#include <tuple>

namespace qn::base {

template <class Owner, class T>
struct Field {
    std::string_view key;
    T Owner::*member;
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view key, T Owner::*member) {
    return {key, member};
}

}  // namespace qn::base
