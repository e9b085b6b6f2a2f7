#pragma once
// ZIP archives written member by member for the unpacking tests: folders,
// stored members, and links and hostile names no archiver would make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qn::net::testing {

struct ZipMember {
    std::string name;  // ending in "/": a folder
    std::string content;
    bool link = false;    // content is the link target
    bool stored = false;  // not compressed, so its bytes can be found in the archive
};

inline void make_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& m : members) {
        if (m.name.ends_with('/')) {
            zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, m.content.data(), m.content.size(), 0);
        const zip_int64_t index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << m.name;
        if (m.stored) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (m.link) {
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

}  // namespace qn::net::testing
