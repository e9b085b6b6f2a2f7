#pragma once
// What the encoder tool needs of the program around it: its folders, the
// storage root, the page's event sink and a private folder for temporary
// files. The start-up fills the process-wide one before the first command;
// tests build their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace qn::media {

// Sends an event to the page: its name and its JSON payload text.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

using FolderHook = std::function<std::optional<std::filesystem::path>()>;

struct MediaEnv {
    // The program's per-user data folder ($XDG_DATA_HOME/<identifier>).
    FolderHook local_data_dir;
    // The program's settings folder ($XDG_CONFIG_HOME/<identifier>), where
    // older versions installed their encoder build.
    FolderHook roaming_data_dir;
    // The resources an installed package brings (<executable's folder>/../share/<identifier>).
    FolderHook resource_dir;
    // The running program's file.
    FolderHook executable;
    FolderHook storage_root;
    // A folder only this user can enter, for graph scripts and the other
    // temporary files of the tool.
    std::function<base::Result<std::filesystem::path>()> temp_dir;
    EventSink emit;
    // The bound of every short direct run of the tool: version checks, the
    // option probe, the encoder listing.
    std::chrono::milliseconds check_limit{30'000};
    // The second chance of a version check that outlived check_limit, run at
    // normal priority: on a saturated core a background check can take that long.
    std::chrono::milliseconds check_retry_limit{90'000};
    // The bound of the short runs on a user's media: probes and frame grabs,
    // and the runs that decode a whole file (waveforms, audio copies).
    std::chrono::milliseconds grab_limit{60'000};
    std::chrono::milliseconds long_run_limit{30 * 60'000};
    // How long an encoder test may run before it counts as hanging.
    std::chrono::milliseconds encoder_test_limit{20'000};
    // What the graphics drivers are now (`system_driver_stamp` when empty):
    // a change makes the hardware encoders be tried again.
    std::function<std::string()> driver_stamp;

    // The hook's answer; none when the hook is empty.
    static std::optional<std::filesystem::path> ask(const FolderHook& hook);
    base::Result<std::filesystem::path> temporary_folder() const;
    // Emits when a sink is set; a failing sink is ignored.
    void send(const std::string& name, const std::string& payload_json) const;
};

// The process-wide environment of the encoder commands.
MediaEnv& media_env();

// The private temporary folder of the program: "<runtime>/<name>" when the
// session has a runtime folder, else a new "<name>-XXXXXX" in the system's
// temporary folder. Mode 0700 either way.
base::Result<std::filesystem::path> make_private_temp_dir(const std::optional<std::filesystem::path>& runtime_dir,
                                                          const std::string& name);

}  // namespace qn::media
