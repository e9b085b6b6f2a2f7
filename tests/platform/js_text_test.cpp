// Texts of script messages as the window reads them, in a JavaScriptCore
// context of their own: every byte with its length, and a text that has no
// UTF-8 form marked so that no reader takes it.
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include "platform/linux/js_text.h"

namespace qn::platform::gtk {
namespace {

struct Context {
    JSCContext* context = jsc_context_new();
    ~Context() { g_object_unref(context); }
    std::string text_of(const char* script) const {
        JSCValue* value = jsc_context_evaluate(context, script, -1);
        std::string out = js_text(value).str();
        g_object_unref(value);
        return out;
    }
};

TEST(JsText, KeepsEveryByteAndMarksAnUnpairedSurrogate) {
    const Context js;
    const std::string surrogate = "\xED\xA0\x80";
    struct Case {
        const char* script;
        std::string bytes;
    } cases[] = {
        {"'get_storage_root\\u0000x'", std::string("get_storage_root\0x", 18)},
        {"'{}\\u0000'", std::string("{}\0", 3)},
        {"'ж😀'", "ж😀"},
        {"''", ""},
        {"'ab\\uD800cd'", "ab" + surrogate},
        {"'ж\\uDC00'", "ж" + surrogate},
        {"'\\uDE00\\uD83D'", surrogate},
        {"'x'.repeat(1 << 20) + '\\uD800'", std::string(1 << 20, 'x') + surrogate},
    };
    for (const auto& c : cases) EXPECT_EQ(js.text_of(c.script), c.bytes) << c.script;
}

TEST(JsText, ReadsStringMembersOnly) {
    const Context js;
    JSCValue* message = jsc_context_evaluate(js.context, "({cmd: 'a\\u0000b', args: 5})", -1);
    auto cmd = js_string_member(message, "cmd");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->view(), std::string_view("a\0b", 3));
    EXPECT_FALSE(js_string_member(message, "args"));
    EXPECT_FALSE(js_string_member(message, "missing"));
    g_object_unref(message);
}

}  // namespace
}  // namespace qn::platform::gtk
