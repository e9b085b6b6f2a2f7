// The add-on and the previews against Debian's real Blender, run in the
// background.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <fstream>
#include <string>
#include <thread>

#include "base/process.h"
#include "bridge_peer.h"
#include "common/temp_folder.h"
#include "desktop/blend.h"
#include "desktop/bridge.h"

namespace qn::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = base::json;

// QN_SOURCE_DIR is set when the test is built, so the add-on comes from the source tree and not
// from a copy installed in Blender.
const fs::path kAddon = fs::path(QN_SOURCE_DIR) / "blender-addon" / "qn_bridge.py";

// A background Blender serving the add-on on a free port at one trust level.
class ServedAddon {
public:
    // The port is free when picked, but nothing reserves it until Blender binds it. If the spawn
    // fails, child_ stays empty and call has no process to watch, so only its time limit ends the
    // wait.
    explicit ServedAddon(const std::string& trust) : port_(testing::closed_port()) {
        base::ProcessSpec spec;
        spec.program = "blender";
        // --factory-startup ignores the user's settings and start file, so the scene is the stock
        // one whose three objects are counted below. Blender leaves what follows "--" to the
        // script.
        spec.args = {"-b", "--factory-startup", "--python", kAddon.string(), "--", "--serve",
                     std::to_string(port_), "--trust", trust};
        spec.out = base::OutputMode::discard();
        spec.err = base::OutputMode::discard();
        auto child = base::Child::spawn(spec);
        if (child) child_.emplace(std::move(*child));
    }
    // The first answer once Blender listens (at most a minute).
    BridgeOutcome call(const std::string& type, const json::Value& params) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (true) {
            BridgeOutcome got = bridge_call(port_, type, params);
            // Only "closed" is tried again, as that is what a port gives while Blender is still
            // starting. An answer or another kind of error is final, and past the deadline the
            // last error is returned.
            if (got || got.error().kind != "closed" || std::chrono::steady_clock::now() > until) return got;
            // A Blender that has exited will never listen, so the rest of the minute is not waited
            // out.
            if (child_ && child_->try_wait()) return got;
            std::this_thread::sleep_for(100ms);
        }
    }

private:
    std::uint16_t port_;
    std::optional<base::Child> child_;
};

json::Value code(const std::string& text) { return json::Value{{"code", text}}; }

TEST(BlenderAddon, AnswersItsInfoAndKeepsToItsTrustLevel) {
    std::ifstream file(kAddon);
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The expected version is read from the add-on's own source, so a new version needs no edit
    // here. "?" stands in when none is found and makes the comparison below fail.
    const std::string addon_version = bl_info_version(source).value_or("?");

    ServedAddon inspect("inspect");
    ServedAddon full("full");
    auto info = inspect.call("get_bridge_info", json::Value::object());
    ASSERT_TRUE(info.has_value()) << info.error().message;
    ASSERT_TRUE(info->ok) << info->message;
    EXPECT_TRUE(info->result["blender_version"].get<std::string>().starts_with("3.")) << info->result.dump();
    EXPECT_EQ(info->result["addon_version"], addon_version);
    EXPECT_EQ(info->result["trust"], "inspect");

    // A refusal is still an answer: the call holds a value whose ok is false. Only a call that got
    // no usable answer is an error, which is why has_value and ok are checked apart.
    auto refused = inspect.call("execute_code", code("result = 1 + 1"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
    EXPECT_NE(refused->message.find("Осмотр"), std::string::npos) << refused->message;

    auto ran = full.call("execute_code", code("import bpy\nresult = len(bpy.data.objects)\nprint('hi')"));
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    ASSERT_TRUE(ran->ok) << ran->message;
    // The script's result variable and its printed text come back as separate members.
    EXPECT_EQ(ran->result["result"], 3) << "the factory scene's cube, camera and light";
    EXPECT_EQ(ran->result["output"], "hi\n");

    // The 3D area's scripts answer through _result.
    auto handed = full.call("execute_code", code("_result = {'opened': 'x'}"));
    ASSERT_TRUE(handed.has_value());
    // The value of _result is the whole result here, without the result and output members of the
    // answer before.
    EXPECT_EQ(json::write(handed->result), R"({"opened":"x"})");

    auto scene = full.call("get_scene_info", json::Value::object());
    ASSERT_TRUE(scene.has_value() && scene->ok);
    EXPECT_EQ(scene->result["object_count"], 3);
    // An exception in the script comes back as its type and text on one line, with no traceback,
    // and non-ASCII text survives the trip.
    auto broken = full.call("execute_code", code("raise ValueError('нет')"));
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->ok);
    EXPECT_EQ(broken->message, "ValueError: нет");
}

TEST(BlenderAddon, TheNormalLevelChangesTheSceneButReachesNoFiles) {
    ServedAddon normal("normal");
    // Importing math is allowed at this level: sqrt(16) = 4 lifts the stock cube from the origin
    // to z = 4.
    auto moved = normal.call("execute_code", code("import bpy, math\nc = bpy.data.objects['Cube']\n"
                                                  "c.location.z = math.sqrt(16)\nresult = list(c.location)"));
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    ASSERT_TRUE(moved->ok) << moved->message;
    EXPECT_EQ(json::write(moved->result["result"]), "[0.0,0.0,4.0]");
    // Different ways to reach files or the system: a module, the open builtin, Blender's own save
    // and export operators, the class tree above a tuple, and __import__. One Blender serves them
    // all, so each answer also shows that the refusal before it did not stop the add-on.
    for (const char* escape : {"import os\nresult = os.getcwd()", "result = open('/etc/hostname').read()",
                               "import bpy\nbpy.ops.wm.save_as_mainfile(filepath='/tmp/x.blend')",
                               "result = ().__class__.__base__.__subclasses__()",
                               "import bpy\nbpy.ops.export_scene.gltf()", "result = __import__('os')"}) {
        SCOPED_TRACE(escape);
        auto got = normal.call("execute_code", code(escape));
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(got->ok);
    }
}

class BlenderPreviewTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        // The base goes first because installed_root is built from dir_ right here; the lambda
        // reads dir_ only when it is called.
        TempFolderTest::SetUp();
        env_.storage_root = [this] { return (dir_ / "root").string(); };
        // A folder that does not exist, so Blender is taken from the search path.
        env_.installed_root = dir_ / "no-opt";
    }
    // A .blend holding one cube named QnCube, 2 m wide, standing 3 m up.
    fs::path make_blend() {
        const fs::path script = dir_ / "make.py";
        // The stock objects are removed first, so QnCube is the only object saved. The output path
        // is the argument after "--".
        std::ofstream(script) << "import bpy, sys\n"
                                 "out = sys.argv[sys.argv.index('--') + 1]\n"
                                 "for o in list(bpy.data.objects):\n    bpy.data.objects.remove(o)\n"
                                 "bpy.ops.mesh.primitive_cube_add(size=2, location=(0, 0, 3))\n"
                                 "bpy.context.active_object.name = 'QnCube'\n"
                                 "bpy.ops.wm.save_as_mainfile(filepath=out)\n";
        const fs::path blend = dir_ / "Scene.blend";
        base::ProcessSpec spec;
        spec.program = "blender";
        spec.args = {"-b", "--factory-startup", "--python", script.string(), "--", blend.string()};
        auto ran = base::run(spec, 120s);
        EXPECT_TRUE(ran && fs::exists(blend));
        return blend;
    }
    fs::path cache() const { return dir_ / "root" / "files" / "_blend"; }
    BlendEnv env_;
    BlendState state_;
};

// The JSON chunk of a GLB file.
json::Value glb_json(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A GLB file opens with a 12-byte header, then the first chunk's length and type at 4 bytes
    // each, so its JSON starts at byte 20. A shorter file or another opening mark gives null.
    if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) return nullptr;
    std::uint32_t length = 0;
    // The length is little-endian: 34 01 00 00 gives 0x134 = 308. Without the cast to unsigned
    // char, a byte above 7F could be sign-extended and spoil the higher bits.
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
    // substr cuts a length that runs past the end down to the bytes there are, and text that does
    // not parse gives null, which the caller's is_object check catches.
    return json::parse(std::string_view(bytes).substr(20, length)).value_or(nullptr);
}

TEST_F(BlenderPreviewTest, ConvertsKeepsZUpAndAnswersFromTheCache) {
    const fs::path blend = make_blend();
    auto made = blend_preview(state_, env_, blend.string());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_FALSE(made->cached);
    const json::Value gltf = glb_json(made->path);
    ASSERT_TRUE(gltf.is_object());
    bool cube = false;
    for (const auto& node : gltf["nodes"]) {
        // Nodes without a name read as "" and are skipped; the flag shows afterwards that the cube
        // was met at all.
        if (node.value("name", "") != "QnCube") continue;
        cube = true;
        const auto& at = node["translation"];
        ASSERT_EQ(at.size(), 3u);
        // A Y-up export would move the height to the second place and give 0, 3, 0. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ((std::array{at[0].get<double>(), at[1].get<double>(), at[2].get<double>()}), (std::array{0.0, 0.0, 3.0}))
            << "Z-up, as in Blender";
    }
    EXPECT_TRUE(cube) << gltf.dump();
    auto again = blend_preview(state_, env_, blend.string());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->cached);
    EXPECT_EQ(again->path, made->path);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 1);
}

TEST_F(BlenderPreviewTest, ADamagedFileAndAKilledRunLeaveNoPreview) {
    const fs::path damaged = dir_ / "damaged.blend";
    // Opens like a real .blend, so a look at the first bytes alone would let it through.
    std::ofstream(damaged) << "BLENDER-v304 this is not a blend file at all";
    auto failed = blend_preview(state_, env_, damaged.string());
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().message.empty());
    // Five line breaks make six lines, the most that a failed run reports.
    EXPECT_LE(std::count(failed.error().message.begin(), failed.error().message.end(), '\n'), 5);
    EXPECT_TRUE(fs::is_empty(cache())) << failed.error().message;

    // A Blender that is killed while it converts: its wrapper tells its pid.
    const fs::path blend = make_blend();
    const fs::path pid_file = dir_ / "pid";
    const fs::path wrapper = dir_ / "blender-wrapper";
    // Only the conversion is started with --background first, so a --version query leaves no pid
    // file. $$ is the shell's pid, and exec keeps it for Blender, so the number written is that of
    // the process to kill.
    std::ofstream(wrapper) << "#!/bin/sh\n[ \"$1\" = --background ] && echo $$ > " << pid_file.string()
                           << "\nexec blender \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    // Set as the chosen path, so the wrapper is tried before the Blender on the search path.
    state_.set(wrapper.string());
    std::optional<base::Result<BlendPreview>> result;
    // The call blocks until Blender ends, so it runs on a second thread while this one waits for
    // the pid. Both threads use result, which is read here only after the join.
    std::thread run([&] { result = blend_preview(state_, env_, blend.string()); });
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    std::string pid;
    std::ifstream(pid_file) >> pid;
    ASSERT_FALSE(pid.empty());
    ::kill(std::stoi(pid), SIGKILL);
    run.join();
    // The outer check shows that the call returned after the kill, the next one that it returned
    // an error.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(fs::is_empty(cache()));
}

}  // namespace
}  // namespace qn::desktop
