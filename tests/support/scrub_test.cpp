/*
 * Checks how private details are taken out of a text by comparing the whole result with the
 * expected one. File paths become one marker and the user's name another, while the text around
 * them must stay byte for byte. The path and name rules are first tried alone, on tables of
 * inputs. The last test runs them together, with the name taken from the process environment, so
 * it depends on the order in which the variables are set and removed.
 */
#include "support/scrub.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.h"

namespace {

using qn::support::scrub_name;
using qn::support::scrub_paths;
using qn::support::scrub_user_name;

struct PathCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(ScrubPaths, EachKindOfPathAndAddress) {
    // A path runs to the next white space, quote or similar end, so a colon or bracket stuck to it
    // goes too: "(C:\dir\a.txt) next" keeps only its opening bracket. A slash starts a path only
    // when a letter follows and another slash comes later, so "1/2/3" and "dir/file.txt" stay and
    // "dir/sub/file.txt" becomes "dir" and the marker. Service paths and web addresses stay
    // readable but lose their query and fragment.
    const PathCase cases[] = {
        {"drive path, punctuation stuck to it", "open C:\\Users\\someone\\a.txt: failed", "open <путь> failed"},
        {"drive path with slashes", "at D:/work/x.qnd now", "at <путь> now"},
        {"drive path in parentheses", "(C:\\dir\\a.txt) next", "(<путь> next"},
        {"drive path in quotes", "\"C:\\dir\\a\" and 'C:/dir/b'", "\"<путь>\" and '<путь>'"},
        {"drive letter glued to a word", "x1C:\\dir", "x1C:\\dir"},
        {"network path", "share \\\\server\\share\\f.txt gone", "share <путь> gone"},
        {"two backslashes then a blank", "a \\\\ b", "a \\\\ b"},
        {"relative path with one slash", "dir/file.txt", "dir/file.txt"},
        {"relative path with two slashes", "dir/sub/file.txt", "dir<путь>"},
        {"absolute path", "read /home/someone/x.json failed", "read <путь> failed"},
        {"slash and a digit", "1/2/3 done", "1/2/3 done"},
        {"service path at the start", "/v1/presence?key=abc -> HTTP 200", "/v1/presence -> HTTP 200"},
        {"service path after a blank", "сбой: /v1/crash-report#x -> HTTP 500", "сбой: /v1/crash-report -> HTTP 500"},
        {"service path glued to a word", "word/v1/presence?x=1", "word<путь>"},
        {"web address loses query and fragment", "see https://example.com/a/b?key=1#frag now",
         "see https://example.com/a/b now"},
        {"web address in parentheses", "(http://example.com/p?q=1) ok", "(http://example.com/p) ok"},
        {"asset host over http", "img http://asset.localhost/C%3A/x.png end", "img <путь> end"},
        {"asset host over https", "https://asset.localhost/x", "<путь>"},
        {"asset scheme", "src=asset://localhost/%2Fhome%2Fu%2Fa.png", "src=<путь>"},
        {"bare asset host", "asset.localhost/a/b", "<путь>"},
        {"own origin kept whole", "at qn://localhost/index.html?x=1#a (x)", "at qn://localhost/index.html?x=1#a (x)"},
        {"white space beyond ASCII ends a path", "C:\\dir\xC2\xA0next", "<путь>\xC2\xA0next"},
        {"empty text", "", ""},
        {"plain Cyrillic text", "Ошибка чтения файла", "Ошибка чтения файла"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_paths(c.in), c.out) << c.what;
}

struct NameCase {
    const char* what;
    std::string in;
    std::optional<std::string> user;
    std::string out;
};

TEST(ScrubName, ThreeCharactersOrMoreInAnyLetterCase) {
    // The name is trimmed before its length is measured, so " ab " counts as two characters and
    // changes nothing. Such short names are left alone because they would match inside ordinary
    // words.
    const NameCase cases[] = {
        {"any letter case", "User Ivanov: ivanov failed", "ivanov", "User <пользователь>: <пользователь> failed"},
        {"three characters", "abc x ABC", "abc", "<пользователь> x <пользователь>"},
        {"two characters", "ab here AB", "ab", "ab here AB"},
        {"trimmed to two", "ab here", " ab ", "ab here"},
        {"trimmed name matches", "hello ivan", " ivan\t", "hello <пользователь>"},
        {"no name", "ivan", std::nullopt, "ivan"},
        {"empty name", "ivan", "", "ivan"},
        {"Cyrillic name", "Пётр и ПЁТР", "пётр", "<пользователь> и <пользователь>"},
        // U+0130 lower-cases to a shorter "i": only exact matches then.
        {"length-changing text", "\xC4\xB0 Ivan ivan", "ivan", "\xC4\xB0 Ivan <пользователь>"},
    };
    for (const auto& c : cases) {
        // The view points into the string held by the table row, which outlives the call.
        auto user = c.user ? std::optional<std::string_view>(*c.user) : std::nullopt;
        EXPECT_EQ(scrub_name(c.in, user), c.out) << c.what;
    }
}

TEST(ScrubUserName, NameFromTheEnvironmentAfterThePaths) {
    qn::testing::EnvGuard env;
    env.set("USERNAME", "someone");
    env.set("USER", "other");
    // The paths go first, so the name inside the path vanishes with it and only the separate
    // "Someone" gets the name marker.
    EXPECT_EQ(scrub_user_name("C:\\Users\\someone\\a.txt and Someone"), "<путь> and <пользователь>");
    // USERNAME is set, so the value of USER is not looked for.
    EXPECT_EQ(scrub_user_name("other"), "other");

    env.set("USERNAME", "");  // set but empty: USER is not asked
    EXPECT_EQ(scrub_user_name("other someone"), "other someone");

    env.set("USERNAME", std::nullopt);
    EXPECT_EQ(scrub_user_name("other someone"), "<пользователь> someone");

    // With neither variable set there is no name to search for, and the text comes back unchanged.
    env.set("USER", std::nullopt);
    EXPECT_EQ(scrub_user_name("other someone"), "other someone");
}

}  // namespace
