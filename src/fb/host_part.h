#pragma once
// The server part of an address, for journal lines that name where a
// download came from. No parsing: the address is only cut at "/".
#include <string>
#include <string_view>

namespace qn::fb {

// The text between the second and the third "/" (or the end), empty fields
// counted; the whole address when it holds fewer than two "/". So
// "https://host:8080/x" gives "host:8080", "a/b/" the empty text, "a/b" "a/b".
std::string url_host_part(std::string_view address);

}  // namespace qn::fb
