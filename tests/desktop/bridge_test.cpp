/*
 * Drives bridge_call against a scripted BridgePeer and compares the whole outcome: a reply with
 * ok, result and message, or an error with kind and message. A new peer is set up for each call,
 * the call gets its port, and the bytes it received are read back with request(). The later tests
 * need no socket: bl_info_version works on source text, and blender_addon_source on a file written
 * into a temporary folder. Messages are compared literally, so rewording one in the program means
 * changing it here as well.
 */
#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge_peer.h"
#include "common/temp_folder.h"

namespace qn::desktop {
namespace {

using namespace std::chrono_literals;
using testing::BridgePeer;
using testing::PeerStep;
namespace json = base::json;

// The fixed limits, but a silent peer is given up on after one second.
BridgeLimits short_deadline() {
    BridgeLimits limits;
    // The timeout rows below expect "за 1 с" in their message, so this value and those texts have
    // to change together.
    limits.deadline = 1000ms;
    return limits;
}

// One row of the table: what the peer sends, whether it then stays connected, and what the call
// must make of it.
struct AnswerCase {
    std::string name;
    std::vector<PeerStep> steps;
    bool hold;  // the peer keeps the connection open after its steps
    // A reply: ok, result (JSON text), message; or a failure: kind, message.
    std::optional<bool> ok;
    // For a reply this is compared with the result as json::write prints it, so it has to be
    // compact; a reply that carries no result gives "null".
    std::string result_or_kind;
    std::string message;
};

TEST(BridgeCall, AnswersAndFailuresOfAScriptedPeer) {
    // Cut inside the second key, 24 bytes long. The expected messages take that number from
    // size(), so the text can change without touching them.
    const std::string half = R"({"status":"success","res)";
    // The rows fix when a reply counts as complete. The first whole JSON value ends the reading,
    // so a second object behind it is ignored. "42" is taken as whole although more digits could
    // follow, while "tru" is not and fails once the peer closes. Text that cannot be JSON fails as
    // protocol even though the peer holds the connection, without waiting for the deadline. The
    // same half object gives protocol after a close and timeout when the peer stays.
    const std::vector<AnswerCase> cases = {
        {"two pieces with leading line breaks",
         {{"\n\r\n{\"status\":\"succ"}, {"ess\",\"result\":[1,{\"a\":\"б\"}]}", 300ms}},
         true, true, R"([1,{"a":"б"}])", ""},
        {"two objects back to back", {{R"({"status":"success","result":1}{"status":"error"})"}}, true, true, "1", ""},
        {"success alone", {{R"({"status":"success"})"}}, true, true, "null", ""},
        {"Success is not success", {{R"({"status":"Success"})"}}, true, false, "null", "мост отказал без объяснения"},
        {"an empty message", {{R"({"status":"error","message":""})"}}, true, false, "null", "мост отказал без объяснения"},
        {"a refusal with its reason", {{R"({"status":"error","message":"нет","result":{"x":1}})"}}, true, false,
         R"({"x":1})", "нет"},
        {"an array answer", {{R"([{"status":"success"}])"}}, true, false, "null", "мост отказал без объяснения"},
        {"a number that ends the bytes", {{"42"}}, true, false, "null", "мост отказал без объяснения"},
        {"a close after half an object", {{half}}, false, std::nullopt, "protocol",
         "мост оборвал ответ на " + std::to_string(half.size()) + " байтах"},
        {"an unfinished literal, then a close", {{"tru"}}, false, std::nullopt, "protocol", "мост оборвал ответ на 3 байтах"},
        {"a close before any byte", {}, false, std::nullopt, "protocol", "мост закрыл соединение, не ответив"},
        {"plain words", {{"hello there"}}, true, std::nullopt, "protocol",
         "мост ответил не JSON-ом: expected value at line 1 column 1"},
        {"a peer that never answers", {}, true, std::nullopt, "timeout", "мост не ответил за 1 с (получено 0 байт)"},
        {"a peer that stops half-way", {{half}}, true, std::nullopt, "timeout",
         "мост не ответил за 1 с (получено " + std::to_string(half.size()) + " байт)"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each row talks to a peer of its own and nothing left over from
        // one row can reach the next.
        BridgePeer peer(c.steps, c.hold);
        const BridgeOutcome got = bridge_call(peer.port(), "get_bridge_info", json::Value::object(), short_deadline());
        if (c.ok) {
            // Stops the test before the lines below read a reply that does not exist. The streamed
            // part runs only when the assertion fails, which is the one case where error() has
            // something to return.
            ASSERT_TRUE(got.has_value()) << got.error().kind << ": " << got.error().message;
            EXPECT_EQ(got->ok, *c.ok);
            EXPECT_EQ(json::write(got->result), c.result_or_kind);
            EXPECT_EQ(got->message, c.message);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, c.result_or_kind);
            EXPECT_EQ(got.error().message, c.message);
        }
    }
}

TEST(BridgeCall, NothingListeningIsClosedWithThePort) {
    // Kept in a variable because the expected message has to quote the same port.
    const std::uint16_t port = testing::closed_port();
    const BridgeOutcome got = bridge_call(port, "get_bridge_info", json::Value::object());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, "closed");
    EXPECT_EQ(got.error().message, "порт " + std::to_string(port) +
                                       " закрыт: Blender не запущен, аддон не включён или в его панели не нажато "
                                       "«Разрешить подключение»");
}

TEST(BridgeCall, AnAnswerOfExactlyThirtyTwoMebibytesIsReadAndOneByteMoreIsNot) {
    // 32 << 20 is 33554432 bytes; the limit counts the whole answer, not just its result.
    constexpr std::size_t cap = std::size_t{32} << 20;
    {
        BridgePeer peer({{testing::success_answer_of_size(cap)}}, false);
        const BridgeOutcome got = bridge_call(peer.port(), "t", json::Value::object());
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_TRUE(got->ok);
        // The result is one long string, and 32 bytes of the answer lie outside it, as many as
        // {"status":"success","result":""} has. That leaves 33554432 - 32 = 33554400 characters.
        EXPECT_EQ(got->result.get_ref<const std::string&>().size(), cap - 32);
    }
    {
        // One byte over the limit turns the same kind of answer into a protocol error; no
        // shortened result is handed back.
        BridgePeer peer({{testing::success_answer_of_size(cap + 1)}}, false);
        const BridgeOutcome got = bridge_call(peer.port(), "t", json::Value::object());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, "protocol");
        EXPECT_EQ(got.error().message, "ответ длиннее 32 МБ — оборвано");
    }
}

// Keys are sorted at each depth: "a" before "b", inside it "c" before "d", and inside the array
// "y" before "z", while the array keeps its own order. An array, a string and null are valid JSON
// but not objects, so {} is sent in their place.
TEST(BridgeCall, TheRequestIsCompactSortedAndCarriesOnlyAnObjectAsParams) {
    const struct {
        std::string params;
        std::string sent;
    } cases[] = {
        {R"({"b":1,"a":{"d":"ё","c":[3,{"z":0,"y":1}]}})",
         R"({"params":{"a":{"c":[3,{"y":1,"z":0}],"d":"ё"},"b":1},"type":"get_object_info"})"},
        {R"([1,2])", R"({"params":{},"type":"get_object_info"})"},
        {R"("text")", R"({"params":{},"type":"get_object_info"})"},
        {R"(null)", R"({"params":{},"type":"get_object_info"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        BridgePeer peer({{R"({"status":"success"})"}}, false);
        // The text is parsed first, so the call receives a real JSON value of each kind and not a
        // string holding it.
        const auto params = json::parse(c.params);
        ASSERT_TRUE(params.has_value());
        ASSERT_TRUE(bridge_call(peer.port(), "get_object_info", *params).has_value());
        // An exact comparison: a space or a line break in what request() returns would fail it.
        EXPECT_EQ(peer.request(), c.sent);
    }
}

TEST(BlInfoVersion, ReadsTheDigitPiecesAfterTheDoubleQuotedKey) {
    // Pieces between the brackets count only if they are digits once trimmed: (2, 0, 'beta') gives
    // "2.0", and ( 3 ,\t10 , ) gives "3.10" because the empty piece after the last comma drops
    // out. No digit piece at all means no version. The key must come after bl_info and stand in
    // double quotes, so a "version" on an earlier line does not count.
    const struct {
        std::string source;
        std::optional<std::string> version;
    } cases[] = {
        {R"(bl_info = {"name": "QN", "version": (1, 4, 2)})", "1.4.2"},
        {R"(bl_info = {"version": (2, 0, 'beta')})", "2.0"},
        {"bl_info = {\"version\": ( 3 ,\t10 , )}", "3.10"},
        {R"(bl_info = {"version": "1.0"})", std::nullopt},
        {R"(bl_info = {'version': (1, 0)})", std::nullopt},
        {R"("version": (1, 0)
bl_info = {})", std::nullopt},
        {R"(bl_info = {"version": ('a', 'b')})", std::nullopt},
        {R"(no declaration "version": (1, 0))", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(bl_info_version(c.source), c.version);
    }
}

// Gives each test a temporary folder that stands for the program's own; the addon is absent until
// write_addon is called.
class AddonSourceTest : public testing::TempFolderTest {
protected:
    void write_addon(const std::string& bytes) {
        // An output stream creates a file but not its folder, so the folder has to come first.
        std::filesystem::create_directories(dir_ / "blender-addon");
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk when the method returns. Binary mode keeps them exactly as given, including the
        // ones that are not text.
        std::ofstream(dir_ / "blender-addon" / "qn_bridge.py", std::ios::binary) << bytes;
    }
};

TEST_F(AddonSourceTest, DescribesTheFileBesideTheProgram) {
    // The letter ё takes two bytes in UTF-8, so the text has 37 characters but 38 bytes, and the
    // size checked below is the one in bytes.
    const std::string text = "bl_info = {\"version\": (1, 2, 3)}\n# ё\n";
    write_addon(text);
    auto got = blender_addon_source(dir_);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->bytes, text.size());
    EXPECT_EQ(got->path, (dir_ / "blender-addon" / "qn_bridge.py").string());
    EXPECT_EQ(got->version, "1.2.3");
}

TEST_F(AddonSourceTest, FailsWithPlainTexts) {
    // Has to run before write_addon, while the file is still missing.
    EXPECT_EQ(blender_addon_source(dir_).error().message, "Файл аддона не найден рядом с приложением");
    // The version could be read from the first line, yet the two bytes after it are not valid
    // UTF-8 and the whole file is refused.
    write_addon("bl_info = {\"version\": (1,)}\n\xff\xfe");
    EXPECT_EQ(blender_addon_source(dir_).error().message, "stream did not contain valid UTF-8");
    // When the program's folder could not be found out, that error comes back with its own text
    // and no file is looked for.
    EXPECT_EQ(blender_addon_source(std::unexpected(base::Error("no executable"))).error().message, "no executable");
}

}  // namespace
}  // namespace qn::desktop
