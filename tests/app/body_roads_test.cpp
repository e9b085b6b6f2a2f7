// Large texts off the JSON: a declared text argument taken from the raw
// body, a map of texts framed in it, and text answers as the response body.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch/body_roads.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Sends requests through dispatch_command to small commands registered in the fixture's own table
// and compares the replies as exact text. A command opts in to a text body with body_text and to a
// text answer with text_reply; the request asks for either through the qn-body and qn-reply
// headers. Requests come from with_body, which carries raw bytes, or from message, which has JSON
// arguments only. The run helper dispatches them and blocks until the reply callback has fired.
struct SaveArgs {
    std::string folder;
    std::string json;
    static constexpr auto fields = std::tuple{arg("folder", &SaveArgs::folder), arg("json", &SaveArgs::json)};
};

// Can be built from a JSON object or from a map that is already split into texts. Both ways end in
// the same TextMap, so a handler reads the argument alike whichever road it came by.
struct Texts {
    TextMap texts;
    static base::Result<Texts> from_json(const base::json::Value& value) {
        auto map = from_json_map(value);
        if (!map) return std::unexpected(map.error());
        return Texts{std::move(*map)};
    }
    static base::Result<Texts> from_texts(TextMap texts) { return Texts{std::move(texts)}; }
    static base::Result<TextMap> from_json_map(const base::json::Value& value) {
        // The loop below reads entries by key, which only an object has, so any other value is
        // refused first.
        if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "a map"));
        TextMap out;
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = it->get<std::string>();
        return out;
    }
};

struct PartsArgs {
    std::string index;
    Texts parts;
    static constexpr auto fields = std::tuple{arg("index", &PartsArgs::index), arg("parts", &PartsArgs::parts)};
};

// The name is optional so that a call with {} reaches the handler and gets its empty answer.
struct NameArgs {
    std::optional<std::string> name;
    static constexpr auto fields = std::tuple{arg("name", &NameArgs::name)};
};

class BodyRoadsTest : public ::testing::Test {
protected:
    base::Runtime runtime{base::Runtime::Options{2, 1}};
    SharedStates states;
    CommandTable table;

    void SetUp() override {
        table.add(task_command<SaveArgs>(
            "test_save", [](const SaveArgs& a) { return a.folder + "|" + a.json; }, body_text<&SaveArgs::json>()));
        // Same arguments as test_save but without body_text, so a body marked "text" has no field
        // to go to and is refused.
        table.add(task_command<SaveArgs>("test_plain", [](const SaveArgs& a) { return a.json; }));
        table.add(task_command<PartsArgs>(
            "test_parts",
            [](const PartsArgs& a) {
                // The answer lists the index and then each text in map order, so one string shows
                // names, contents and order: "idx|a-1.json=...|d-2.json=|d-3.json=[1]".
                std::string out = a.index;
                for (const auto& [name, text] : a.parts.texts) out += "|" + name + "=" + text;
                return out;
            },
            body_text<&PartsArgs::parts>()));
        table.add(task_command<NameArgs>(
            "test_read",
            [](const NameArgs& a) -> base::Result<std::optional<std::string>> {
                // An empty optional compares unequal to "bad", so a missing name passes this line
                // and gets the empty answer below.
                if (a.name == "bad") return base::fail("нет файла");
                if (!a.name) return std::optional<std::string>{};
                return std::optional<std::string>("текст «" + *a.name + "»\n");
            },
            text_reply<NameArgs>()));
        // The entries are given as b, a while the test expects a, b: the answer follows the map's
        // order.
        table.add(task_command<NoArgs>(
            "test_read_map",
            [] { return base::Result<TextMap>(TextMap{{"b", "ж😀"}, {"a", "x"}}); }, text_reply<NoArgs>()));
    }

    platform::CommandReply run(platform::CommandRequest request) {
        std::mutex lock;
        std::condition_variable cv;
        std::optional<platform::CommandReply> got;
        dispatch_command(
            table, std::move(request),
            [&](platform::CommandReply reply) {
                // The callback may run on a runtime thread, so the reply is stored under the lock
                // that the waiting side holds when it tests got.
                std::lock_guard guard(lock);
                got = std::move(reply);
                cv.notify_all();
            },
            runtime, states);
        // Taken only after the dispatch: some refusals are answered inside the call, and the
        // callback would then block on a mutex this thread already held. A reply that came early
        // is not lost, because wait_for tests the predicate before it sleeps.
        std::unique_lock guard(lock);
        EXPECT_TRUE(cv.wait_for(guard, 5s, [&] { return got.has_value(); }));
        // After a timeout the expectation above has failed without ending the test, so a failed
        // reply with a recognisable text is returned in place of reading an empty optional.
        return got.value_or(platform::CommandReply{false, "\"no reply\"", {}, {}});
    }
};

// An empty mark or reply leaves its header out altogether, which is how the tests send a body
// without a mark.
platform::CommandRequest with_body(std::string name, std::string args, std::string body, std::string mark,
                                   std::string reply = "") {
    platform::CommandRequest request;
    request.name = std::move(name);
    request.args_json = std::move(args);
    request.body = std::move(body);
    if (!mark.empty()) request.headers["qn-body"] = std::move(mark);
    if (!reply.empty()) request.headers["qn-reply"] = std::move(reply);
    return request;
}

platform::CommandRequest message(std::string name, std::string args) {
    platform::CommandRequest request;
    request.name = std::move(name);
    request.args_json = std::move(args);
    return request;
}

TEST_F(BodyRoadsTest, ATextArgumentComesAsTheBodyExactlyAsItWouldInJson) {
    // Holds what JSON would have to escape or encode: quotes, a backslash, a newline, a NUL and
    // characters of two and four bytes. The s suffix makes the left side a std::string, so '\0' is
    // appended as a character.
    const std::string text = "{\"a\":\"ж\\\"\"}\n"s + '\0' + "😀";
    auto raw = run(with_body("test_save", R"({"folder":"/д"})", text, "text"));
    auto json = run(message("test_save", base::json::write(base::json::Value{{"folder", "/д"}, {"json", text}})));
    EXPECT_TRUE(raw.ok) << raw.json;
    EXPECT_EQ(raw.json, json.json);
    // Checked against the expected text as well, since two equal replies could both be wrong.
    EXPECT_EQ(raw.json, base::json::write(base::json::Value("/д|" + text)));
}

// The lengths in a directory count UTF-16 units and must use up the texts exactly. [["a",2]]
// before "x" promises too much, [["a",1]] before "xy" leaves one over, and the emoji counts 2, so
// length 1 does not fit it. The bytes ED A0 80 would encode a lone surrogate, which UTF-8 forbids.
// Column 14 in the EOF message is the length of the cut-off arguments {"folder":"a", as sent.
TEST_F(BodyRoadsTest, BodyRefusals) {
    struct Case {
        platform::CommandRequest request;
        std::string rejection;
    } cases[] = {
        {with_body("test_save", R"({"folder":"/x"})", "a\xFF", "text"), R"("stream did not contain valid UTF-8")"},
        {with_body("test_save", "{}", "text", "text"),
         R"("invalid args `folder` for command `test_save`: command test_save missing required key folder")"},
        {with_body("test_save", R"({"folder":1})", "text", "text"),
         R"("invalid args `folder` for command `test_save`: invalid type: integer `1`, expected a string")"},
        {with_body("test_save", R"({"folder":"a",)", "text", "text"),
         R"("EOF while parsing a value at line 1 column 14")"},
        // A command that takes no body, and a body without a mark, stay bytes.
        {with_body("test_plain", R"({"folder":"/x"})", "text", "text"),
         R"("invalid args `folder` for command `test_plain`: command test_plain expected a value for key folder but the IPC call used a bytes payload")"},
        {with_body("test_save", R"({"folder":"/x"})", "text", ""),
         R"("invalid args `folder` for command `test_save`: command test_save expected a value for key folder but the IPC call used a bytes payload")"},
        {with_body("test_save", R"({"folder":"/x"})", "text", "texts"),
         R"("invalid args `folder` for command `test_save`: command test_save expected a value for key folder but the IPC call used a bytes payload")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",1],[\"a\",1]]\nxy", "texts"),
         R"("invalid args `parts` for command `test_parts`: duplicate field `a`")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",2]]\nx", "texts"),
         R"("invalid args `parts` for command `test_parts`: the texts do not match their directory")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",1]]\nxy", "texts"),
         R"("invalid args `parts` for command `test_parts`: the texts do not match their directory")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",1]]\n\xF0\x9F\x98\x80", "texts"),
         R"("invalid args `parts` for command `test_parts`: the texts do not match their directory")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",-1]]\n", "texts"),
         R"("invalid args `parts` for command `test_parts`: invalid type: sequence, expected a [name, length] pair")"},
        {with_body("test_parts", R"({"index":"i"})", "xy", "texts"),
         R"("invalid args `parts` for command `test_parts`: the texts do not match their directory")"},
        {with_body("test_parts", R"({"index":"i"})", "[[\"a\",1]]\n\xED\xA0\x80", "texts"),
         R"("stream did not contain valid UTF-8")"},
    };
    for (auto& c : cases) {
        // Built before the request is moved into run; PrintToString later makes the invalid bytes
        // readable in a failure message.
        const std::string what = c.request.name + " " + c.request.body.value_or("");
        auto reply = run(std::move(c.request));
        EXPECT_FALSE(reply.ok) << ::testing::PrintToString(what);
        EXPECT_EQ(reply.json, c.rejection) << ::testing::PrintToString(what);
    }
}

TEST_F(BodyRoadsTest, AMapOfTextsComesFramed) {
    // The empty text sits between two others, so a zero length that shifted the next text would
    // show.
    const TextMap texts{{"a-1.json", "ж😀\n"}, {"d-2.json", ""}, {"d-3.json", "[1]"}};
    // The two arguments travel apart: index in the JSON, parts in the framed body.
    auto framed = run(with_body("test_parts", R"({"index":"idx"})", frame_texts(texts), "texts"));
    EXPECT_TRUE(framed.ok) << framed.json;
    EXPECT_EQ(framed.json, base::json::write(base::json::Value("idx|a-1.json=ж😀\n|d-2.json=|d-3.json=[1]")));
    auto back = unframe_texts(frame_texts(texts));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, texts);
}

TEST_F(BodyRoadsTest, TextAnswersGoBackAsTheBodyWhenAsked) {
    // Asked on the body road with the arguments as the body.
    auto raw = run(with_body("test_read", "{}", R"({"name":"x"})", "args", "text"));
    EXPECT_TRUE(raw.ok);
    // With the mark "args" the name x is read from the body, while args_json is just {}. The raw
    // answer is the bare text, without the quotes and the escaped newline of the JSON form checked
    // below.
    EXPECT_EQ(raw.raw, std::optional<std::string>("текст «x»\n"));
    EXPECT_EQ(raw.raw_type, text_type);

    // Not asked, or nothing to answer, or a failure: JSON as always.
    EXPECT_EQ(run(message("test_read", R"({"name":"x"})")).json, R"("текст «x»\n")");
    // The body {} leaves the name unset, so the handler returns an empty optional: there is no raw
    // body, and the JSON is null.
    auto none = run(with_body("test_read", "{}", "{}", "args", "text"));
    EXPECT_FALSE(none.raw);
    EXPECT_EQ(none.json, "null");
    // A failure stays JSON even though a text answer was asked for.
    auto failed = run(with_body("test_read", "{}", R"({"name":"bad"})", "args", "text"));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.raw);
    EXPECT_EQ(failed.json, R"("нет файла")");

    auto map = run(with_body("test_read_map", "{}", "{}", "args", "text"));
    EXPECT_EQ(map.raw_type, texts_type);
    ASSERT_TRUE(map.raw);
    // The directory line comes first, then the texts with nothing between them. "ж" is one UTF-16
    // unit and "😀" two, hence 3 for b, though its text takes 6 bytes in UTF-8.
    EXPECT_EQ(*map.raw, R"([["a",1],["b",3]])" "\nxж😀");
}

}  // namespace
}  // namespace qn::app
