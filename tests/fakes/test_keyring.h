#pragma once
// The Secret Service of the tests: an unlocked gnome-keyring on the test's
// own D-Bus session, started once by scripts/start-keyring.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qn::fakes {

// False when the keyring cannot be started (the script says why).
inline bool ensure_test_keyring(const std::string& source_dir) {
    const std::string command = "'" + source_dir + "/scripts/start-keyring'";
    return std::system(command.c_str()) == 0;
}

// The entries of the program's service name are shared by every test
// process of the session: one test at a time holds them.
class KeyringTurn {
public:
    KeyringTurn() {
        const auto path = std::filesystem::temp_directory_path() / "qn-keyring-tests.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~KeyringTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    KeyringTurn(const KeyringTurn&) = delete;
    KeyringTurn& operator=(const KeyringTurn&) = delete;

private:
    int fd_ = -1;
};

}  // namespace qn::fakes
