// Object folders: names within the byte budget, creation, renames, moves and
// pointing an object at a folder of the user's.
#include "files/folders.h"

#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using Folders = FilesFixture;

// Appends whole pieces, so it also repeats multi-byte text such as "ж", which the fill constructor
// of std::string cannot do. A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// The expected budgets fit 220 bytes less the length of the root, with a floor of 20: 220 - 7 =
// 213, 220 - 199 = 21, 220 - 200 = 20, and a root of 5000 bytes still leaves 20.
TEST(FolderNames, BudgetAndTag) {
    EXPECT_EQ(folder_tag("abc"), "-5a251d");
    EXPECT_EQ(folder_name_budget(7), 213u);
    EXPECT_EQ(folder_name_budget(199), 21u);
    EXPECT_EQ(folder_name_budget(200), 20u);
    EXPECT_EQ(folder_name_budget(5000), 20u);

    // Seven bytes long, so the budget is 213. The tag takes 7 of them, which leaves 206 letters of
    // a name that has to be cut.
    const std::string root7 = "/qn/abc";
    const std::string long_ascii = repeat("a", 300);
    EXPECT_EQ(object_folder_name(root7, long_ascii, "abc"), repeat("a", 206) + "-5a251d");
    EXPECT_EQ(object_folder_name(root7, repeat("b", 213), "abc"), repeat("b", 213)) << "exactly the budget";
    // Both names are cut to the same 206 letters. The tag made from the object id is what keeps
    // the two folders apart.
    EXPECT_NE(object_folder_name(root7, long_ascii, "abd"), object_folder_name(root7, long_ascii, "abc"));

    // A budget of 20 less the 7-byte tag leaves 13 bytes. "ж" takes two bytes in UTF-8, so six
    // letters (12 bytes) fit and the thirteenth byte stays unused, because a cut there would split
    // a letter.
    const std::string root200(200, 'r');
    EXPECT_EQ(object_folder_name(root200, repeat("ж", 11), "abc"), repeat("ж", 6) + "-5a251d");
    // A cut that ends in a blank loses it before the tag.
    EXPECT_EQ(object_folder_name(root200, "abcdefghijkl mnopqrstu", "abc"), "abcdefghijkl-5a251d");
    EXPECT_EQ(object_folder_name(root7, "", "x"), "Без названия");
    // The colon and the question mark each turn into an underscore, while the blank between the
    // words stays.
    EXPECT_EQ(object_folder_name(root7, "План: лето?", "x"), "План_ лето_");
}

// The three values passed are the object id, the wanted name and an optional parent id. The object
// id decides whether a folder is made or an existing one is returned.
TEST_F(Folders, EnsureMakesOneFolderPerObject) {
    auto first = ensure_object_folder(env_, {"o1", "Отчёт", std::nullopt});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(fs::path(*first), files_ / "Отчёт");
    // The binding is recorded twice: in a marker file inside the folder and in the index, which
    // maps the id to the path.
    EXPECT_EQ(read(files_ / "Отчёт" / ".folder-id"), "o1");
    EXPECT_EQ(read_file_index(files_).at("o1"), *first);

    EXPECT_EQ(ensure_object_folder(env_, {"o1", "Другое", std::string("p")}).value(), *first)
        << "the existing folder wins over a new name and parent";
    // A taken name gets a number starting at 2, and the next object with the same name goes on to
    // 3.
    EXPECT_EQ(ensure_object_folder(env_, {"o2", "Отчёт", std::nullopt}).value(), (files_ / "Отчёт (2)").string());
    EXPECT_EQ(ensure_object_folder(env_, {"o3", "Отчёт", std::nullopt}).value(), (files_ / "Отчёт (3)").string());
    // The parent is found by its id, so the child lands in the numbered folder of "o2" and not in
    // the plain "Отчёт" of "o1".
    EXPECT_EQ(ensure_object_folder(env_, {"child", "Глава", std::string("o2")}).value(),
              (files_ / "Отчёт (2)" / "Глава").string());

    fs::remove_all(files_);
    EXPECT_EQ(error_of(ensure_object_folder(env_, {"o4", "x", std::string("no-such")})), kParentMissingText);
    EXPECT_TRUE(fs::is_directory(files_)) << "only the files area is made";
    EXPECT_TRUE(fs::is_empty(files_));

    EXPECT_EQ(get_folder_path(env_, {"o4"}), std::nullopt);
    EXPECT_EQ(get_folder_path(env_, {"o1"}), std::nullopt) << "its folder was removed";
    // With the configuration gone there is no storage root. Making a folder then reports an error,
    // while looking one up just gives no value.
    fs::remove(settings_ / "config.json");
    EXPECT_EQ(error_of(ensure_object_folder(env_, {"o5", "x", std::nullopt})), "storage root not set");
    EXPECT_EQ(get_folder_path(env_, {"o5"}), std::nullopt);
}

// A rename changes one folder on disk, but the recorded paths of the objects nested in it have to
// follow.
TEST_F(Folders, RenameRecomputesNestedPaths) {
    const fs::path parent = folder_of("p", "Проект");
    const fs::path child = folder_of("c", "Сцена", "p");
    // Occupies the wanted name in advance, so the rename of "p" below has to end in " (2)".
    folder_of("other", "Новое имя");

    // The object's own folder must not count as a clash, or this call would give "Проект (2)".
    EXPECT_EQ(rename_folder(env_, {"p", "Проект"}).value(), parent.string()) << "same name: nothing changes";
    auto renamed = rename_folder(env_, {"p", "Новое имя"});
    ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
    EXPECT_EQ(*renamed, (files_ / "Новое имя (2)").string());
    EXPECT_EQ(get_folder_path(env_, {"c"}), (files_ / "Новое имя (2)" / "Сцена").string());
    EXPECT_FALSE(fs::exists(parent));
    (void)child;

    // Deletes the folder behind the back of the index. The rename then has an object it knows but
    // nothing on disk to rename.
    fs::remove_all(files_ / "Новое имя");
    EXPECT_EQ(error_of(rename_folder(env_, {"other", "x"})), kFolderMissingText);
}

TEST_F(Folders, ReparentMovesUnderAnotherObjectOrBack) {
    const fs::path a = folder_of("a", "A");
    const fs::path b = folder_of("b", "B");
    folder_of("inner", "Inner", "b");

    auto moved = reparent_folder(env_, {"b", std::string("a")});
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_EQ(*moved, (a / "B").string());
    EXPECT_EQ(get_folder_path(env_, {"inner"}), (a / "B" / "Inner").string());

    EXPECT_EQ(reparent_folder(env_, {"b", std::string("a")}).value(), (a / "B").string())
        << "to the parent it has: no change, no numbered name";

    // "B" now lies under "A", so this name was free at the top. A plain directory without a marker
    // is enough to force the number when the object comes back.
    fs::create_directories(files_ / "B");
    EXPECT_EQ(reparent_folder(env_, {"b", std::nullopt}).value(), (files_ / "B (2)").string());

    // "inner" lies inside "b", so the move would put a folder into its own subtree. The system
    // refuses that with error 22, and the message wraps the system's text between a prefix and a
    // hint.
    const std::string refusal = error_of(reparent_folder(env_, {"b", std::string("inner")}));
    EXPECT_TRUE(refusal.starts_with("Не удалось переместить папку: Invalid argument (os error 22)")) << refusal;
    EXPECT_TRUE(refusal.ends_with(". Возможно, она открыта в другой программе.")) << refusal;
    EXPECT_EQ(get_folder_path(env_, {"b"}), (files_ / "B (2)").string()) << "nothing changed";
    EXPECT_EQ(error_of(reparent_folder(env_, {"b", std::string("nobody")})), kParentMissingText);
    EXPECT_EQ(error_of(reparent_folder(env_, {"nobody", std::nullopt})), kFolderMissingText);
}

TEST_F(Folders, PointFolderToBindsAndTheEarlierFolderStaysBehind) {
    const fs::path earlier = folder_of("o", "Старая");
    put(earlier / "keep.txt", "user data");
    const fs::path chosen = dir_ / "Мои файлы";
    fs::create_directories(chosen);

    EXPECT_EQ(point_folder_to(env_, {"o", chosen.string()}).value(), chosen.string());
    EXPECT_EQ(read(chosen / ".folder-id"), "o");
    EXPECT_EQ(get_folder_path(env_, {"o"}), chosen.string());
    EXPECT_EQ(read(earlier / "keep.txt"), "user data");
    EXPECT_FALSE(fs::exists(earlier / ".folder-id")) << "the earlier marker would map the object back";

    // A rebuild, as after any rename or move, keeps the user's choice.
    ASSERT_TRUE(rebuild_file_index(env_).has_value());
    EXPECT_EQ(get_folder_path(env_, {"o"}), chosen.string());

    // An existing plain file and a path that does not exist get the same refusal.
    put(dir_ / "a-file", "x");
    EXPECT_EQ(error_of(point_folder_to(env_, {"o", (dir_ / "a-file").string()})), "выбранный путь не является папкой");
    EXPECT_EQ(error_of(point_folder_to(env_, {"o", (dir_ / "missing").string()})), "выбранный путь не является папкой");
    // Cut at the NUL byte, this path would name the existing folder `chosen` and be accepted. The
    // expected error shows that the whole string is judged.
    EXPECT_EQ(error_of(point_folder_to(env_, {"o", chosen.string() + std::string(1, '\0') + "x"})),
              "Invalid argument (os error 22)");
}

TEST_F(Folders, AFolderWithoutParentCannotBeRenamedOrMoved) {
    // As point_folder_to would record it; the index entry alone shows the refusals.
    ASSERT_TRUE(write_file_index(files_, {{"r", "/"}}).has_value());
    // "/" has neither a parent directory nor a last name component. A rename stops at the missing
    // parent, a move at the missing name, hence two different texts.
    EXPECT_EQ(error_of(rename_folder(env_, {"r", "x"})), "у папки нет родительского каталога");
    EXPECT_EQ(error_of(reparent_folder(env_, {"r", std::nullopt})), "некорректное имя папки");
}

}  // namespace
}  // namespace qn::files
