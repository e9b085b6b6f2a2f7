// Texts of the desktop read by the platform layer: clipboard URI lists, XDG
// user folders and the mount table.
#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/known_folders.h"

namespace qn::platform {
namespace {

TEST(ClipboardUris, FileUrisInOrder) {
    // The comment line and the http address drop out, %20 becomes a space, and the host localhost
    // counts as this machine.
    EXPECT_EQ(paths_of_uri_list("# from a file manager\r\nfile:///home/u/a%20b.png\r\nhttp://x/y\r\nfile://localhost/tmp/c\r\n"),
              (std::vector<std::string>{"/home/u/a b.png", "/tmp/c"}));
    // The first line names the operation and is no path, so a bare cut gives an empty list.
    EXPECT_EQ(paths_of_gnome_copied_files("copy\nfile:///a\nfile:///%D0%B6"), (std::vector<std::string>{"/a", "/ж"}));
    EXPECT_EQ(paths_of_gnome_copied_files("cut\n"), std::vector<std::string>{});
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    // The scheme matches in upper case too, and with one slash or three. Another host or an
    // encoded zero byte gives no path, and query and fragment are cut off.
    const Case cases[] = {
        {"FILE:///x", "/x"}, {"file:/x", "/x"}, {"file://other/x", std::nullopt},
        {"file:///a%00b", std::nullopt}, {"file:///a?q#f", "/a"}, {"plain text", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
    // Searching backwards from position 0 tests for the prefix alone; the message after it is left
    // open.
    EXPECT_EQ(clipboard_os_error(61).rfind("OSError(61): ", 0), 0u);
}

TEST(KnownFolders, UserDirsFile) {
    const std::string text =
        "XDG_DESKTOP_DIR=\"$HOME/Desk\\\"top\"\n  XDG_DOWNLOAD_DIR=\"/abs/dl\"\nXDG_MUSIC_DIR=\"relative\"\n"
        "XDG_PICTURES_DIR=\"$HOME\"\n";
    EXPECT_EQ(user_dir_from(text, "DESKTOP", "/h"), std::filesystem::path("/h/Desk\"top"));
    EXPECT_EQ(user_dir_from(text, "DOWNLOAD", "/h"), std::filesystem::path("/abs/dl"));
    // A value that is neither absolute nor under $HOME is refused, with the same result as a
    // missing entry.
    EXPECT_EQ(user_dir_from(text, "MUSIC", "/h"), std::nullopt);
    EXPECT_EQ(user_dir_from(text, "PICTURES", "/h"), std::filesystem::path("/h"));
    EXPECT_EQ(user_dir_from(text, "VIDEOS", "/h"), std::nullopt);
}

TEST(KnownFolders, VolumesFromMounts) {
    const std::string mounts =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
        "/dev/sdc1 /run/media/ann/Backup ext4 rw 0 0\n"
        "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
        "/dev/sde1 /media/bob/Other ext4 rw 0 0\n"
        "tmpfs /mnt tmpfs rw 0 0\n"
        "proc /proc proc rw 0 0\n";
    // The mount table writes a space as octal \040. The other user's folder and the tmpfs and proc
    // mounts are left out, and the list is sorted: /mnt/data comes before /run although the table
    // has it later.
    EXPECT_EQ(volumes_from_mounts(mounts, "ann"),
              (std::vector<std::string>{"/", "/media/ann/USB Stick", "/mnt/data", "/run/media/ann/Backup"}));
    // The root is listed even when the table is empty.
    EXPECT_EQ(volumes_from_mounts("", ""), std::vector<std::string>{"/"});
}

}  // namespace
}  // namespace qn::platform
