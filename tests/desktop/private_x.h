/*
 * Starts Xvfb as a child process, reads from a pipe which display it took, exports that number and
 * keeps one XCB connection for creating and filling windows. The destructor undoes this, so the
 * object's lifetime is the server's. The environment belongs to the whole process: two such
 * objects must be nested, not overlapped, for DISPLAY to be restored correctly. Programs started
 * with spawn inherit the variable and must be ended by the caller.
 */
#pragma once
// A private X server (Xvfb) for the tests and the benchmark that read real
// windows, the pointer and the screen; DISPLAY points at it while it runs.
// Windows painted here are made through XCB, as the program's own capture
// reads them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qn::testing {

class PrivateX {
public:
    PrivateX(int width, int height) {
        // fds[0] is read here; fds[1] is handed down to the server, which writes its display
        // number into it.
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        // The final 24 is the colour depth, and paint sends its images with the same depth.
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display itself and writes the number to that
        // descriptor, so parallel runs do not fight over a fixed one.
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-ac"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must therefore stay unchanged until
        // the process has been spawned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child needs just the write end; that one stays open across the exec because pipe
        // sets no close-on-exec flag.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Returns an error number directly instead of setting errno, so anything but 0 is a
        // failure.
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            throw std::runtime_error("Xvfb did not start");
        }
        // This process has closed its own write end by now. If the server exits without writing,
        // read meets the end of the pipe and the loop stops with an empty number instead of
        // blocking. Otherwise "99\n" gives "99". The wait also ensures the server is far enough
        // along to be connected to.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb named no display");
        display_ = ":" + number;
        // Copied before the change below, since the pointer from getenv may not survive a setenv.
        // It stays empty if DISPLAY was not set, so the destructor can tell that from an empty
        // value.
        if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
        ::setenv("DISPLAY", display_.c_str(), 1);
        connection_ = xcb_connect(display_.c_str(), nullptr);
        // xcb_connect returns an object even when it fails, so the error has to be asked for; a
        // null check would not find it.
        if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no connection to Xvfb");
        // Points into data owned by the connection and is valid until the disconnect.
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }

    ~PrivateX() {
        // Disconnects while the server still runs, then restores DISPLAY, and stops the server
        // last.
        if (connection_ != nullptr) xcb_disconnect(connection_);
        if (old_display_) {
            ::setenv("DISPLAY", old_display_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        ::kill(pid_, SIGTERM);
        // Collecting the exit status keeps the ended child from staying behind as a zombie, and
        // makes the destructor return after the server is gone.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // A copy would disconnect and kill the same server a second time.
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    const std::string& display() const { return display_; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    // A mapped top-level window at (x, y), every pixel from `colour(x, y)`
    // (0xRRGGBB); WM_CLASS "qn-test\0<class_name>\0".
    xcb_window_t window(int x, int y, int width, int height, std::uint32_t (*colour)(int, int),
                        const std::string& class_name = "QnTest") {
        const xcb_window_t id = xcb_generate_id(connection_);
        const std::uint32_t values[] = {1};  // override-redirect: placed exactly, no manager here anyway
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        // Two strings, each closed by its own zero: with the default class name that is 7 + 1 + 6
        // + 1 = 15 bytes. size() counts the zeros, which a C string length would not.
        const std::string wm_class = std::string("qn-test") + '\0' + class_name + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
        // Mapped before painting, because what is drawn into an unmapped window is lost.
        xcb_map_window(connection_, id);
        // Ends with a sync, so the returned window already shows its pixels when a test captures
        // it.
        paint(id, width, height, colour);
        return id;
    }

    // Starts a program on this display; stop it with `end`.
    static pid_t spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Passing environ hands down the current DISPLAY, so a PrivateX has to exist before the
        // call. args must not be empty, as its first entry names the program.
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
        return pid;
    }

    static void end(pid_t pid) {
        ::kill(pid, SIGTERM);
        // Blocks until the process has really gone; the pid must be a child of this process.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // Waits until the server has done everything asked so far.
    void sync() {
        // The server handles one client's requests in order, so once this harmless question is
        // answered, the earlier requests are done. Waiting for the reply also sends whatever is
        // still buffered. The reply is allocated by XCB and freed here.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    void paint(xcb_window_t id, int width, int height, std::uint32_t (*colour)(int, int)) {
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, id, 0, nullptr);
        // Sending 32 rows at a time keeps a request below the X protocol's length limit: a window
        // 800 wide needs 800 * 32 * 4 = 102400 bytes a strip.
        constexpr int strip = 32;
        std::vector<std::uint32_t> rows;
        for (int top = 0; top < height; top += strip) {
            // The last strip may be shorter: a height of 100 is sent as 32, 32, 32 and 4 rows.
            const int h = std::min(strip, height - top);
            rows.assign(static_cast<std::size_t>(width) * h, 0);
            for (int r = 0; r < h; ++r) {
                // The colour function gets coordinates inside the window, not on the screen, and
                // top + r keeps them running on across strips.
                for (int c = 0; c < width; ++c) rows[static_cast<std::size_t>(r) * width + c] = colour(c, top + r);
            }
            // Depth is 24, but each pixel takes four bytes here, hence the size times 4.
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(h), 0, static_cast<std::int16_t>(top), 0, 24,
                          static_cast<std::uint32_t>(rows.size() * 4), reinterpret_cast<const std::uint8_t*>(rows.data()));
        }
        xcb_free_gc(connection_, gc);
        sync();
    }

    pid_t pid_ = 0;
    std::string display_;
    std::optional<std::string> old_display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace qn::testing
