/*
 * Finds up to three slashes in turn and copies what lies between the second and the third.
 */
#include "fb/host_part.h"

namespace qn::fb {

std::string url_host_part(std::string_view address) {
    const auto first = address.find('/');
    if (first == std::string_view::npos) return std::string(address);
    const auto second = address.find('/', first + 1);
    if (second == std::string_view::npos) return std::string(address);
    const auto third = address.find('/', second + 1);
    const auto end = third == std::string_view::npos ? address.size() : third;
    // For "a//b", second is 2 and end is 4, giving "b".
    return std::string(address.substr(second + 1, end - second - 1));
}

}  // namespace qn::fb
