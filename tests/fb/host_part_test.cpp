// The server part of an address: only "/" cuts, empty fields count.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fb/host_part.h"

namespace qn::fb {
namespace {

// Runs a table of addresses through url_host_part and compares each result with the host listed
// beside it: the third slash-separated field, or the whole address when it has fewer than two
// slashes.
TEST(UrlHostPart, CutsBetweenTheSecondAndTheThirdSlash) {
    // "/a/b" splits into "", "a" and "b" and gives "b"; "a/b/" has a third field with nothing in
    // it, so the host is empty.
    for (const auto& [address, host] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"mirror.example", "mirror.example"},
             {"C:\\tools\\llama.zip", "C:\\tools\\llama.zip"},
             {"a/b", "a/b"},
             {"https://host/dir/file", "host"},
             {"https://host", "host"},
             {"https://host:8080/x", "host:8080"},
             {"https://host?x=1", "host?x=1"},
             {"https://user@host#frag/x", "user@host#frag"},
             {"//host/x", "host"},
             {"/a/b", "b"},
             {"a/b/c/d", "c"},
             {"a/b/", ""},
             {"https://", ""},
             {"//", ""},
             {"https://сервер.рф/путь", "сервер.рф"},
         }) {
        EXPECT_EQ(url_host_part(address), host) << address;
    }
}

}  // namespace
}  // namespace qn::fb
