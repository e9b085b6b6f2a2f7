/*
 * Runs the project and hub document calls on real files under a scratch home folder and compares
 * answers, error texts and the resulting folders. Each test builds its own files first, and later
 * steps in a test often rely on names that earlier steps took. Failures are matched as whole
 * strings, system error number included, so the wording is part of what is fixed here.
 */
#include "projects/project_docs.h"

#include <gtest/gtest.h>

#include "projects/work_file.h"
#include "projects_fixture.h"

namespace qn::projects {
namespace {

using testing::ProjectsFixture;

// Flattening to a tuple lets one EXPECT_EQ compare all five fields, so expected values must keep
// this order: exists, document bytes, media bytes, media files, cache bytes.
auto to_tuple(const ProjectSize& s) {
    return std::make_tuple(s.exists, s.doc_bytes, s.media_bytes, s.media_files, s.cache_bytes);
}

class ProjectDocsTest : public ProjectsFixture {
protected:
    // Folds both outcomes into one string; the "error: " prefix keeps a failure from being taken
    // for a relative path such as media/clip (2).mp4.
    std::string put_media(const fs::path& project, const fs::path& src) {
        auto placed = project_media_put({project.string(), src.string()});
        return placed ? *placed : "error: " + placed.error().message;
    }
};

TEST_F(ProjectDocsTest, MakingTakesTheNextFreeNameAndTheTwoFolders) {
    const fs::path parent = home_ / "new" / "parent";
    EXPECT_EQ(project_make({parent.string(), "Мой проект"}).value_or(""), (parent / "Мой проект").string());
    EXPECT_EQ(project_make({parent.string(), "Мой проект"}).value_or(""), (parent / "Мой проект (2)").string());
    // A plain file occupies number 3, so the next folder must skip to 4 although no project has
    // that name.
    put(parent / "Мой проект (3)", "a file takes the name too");
    EXPECT_EQ(project_make({parent.string(), "Мой проект"}).value_or(""), (parent / "Мой проект (4)").string());
    for (const char* made : {"Мой проект", "Мой проект (2)", "Мой проект (4)"}) {
        EXPECT_EQ(names_in(parent / made), (std::vector<std::string>{"cache", "media"})) << made;
        EXPECT_TRUE(names_in(parent / made / "media").empty());
    }
    // The slash and the colon each turn into an underscore, so the name cannot open a nested
    // folder.
    EXPECT_EQ(project_make({parent.string(), "a/b:c"}).value_or(""), (parent / "a_b_c").string());

    // The parent path runs through a regular file, which makes folder creation fail with error 20.
    put(home_ / "file", "x");
    EXPECT_EQ(error_of(project_make({(home_ / "file" / "sub").string(), "x"})),
              "папка не заводится: Not a directory (os error 20)");
}

TEST_F(ProjectDocsTest, DocumentsAreStoredWholeAndReadBackOrNull) {
    const fs::path dir = home_ / "p";
    // The outer value_or gives "x" only on an error, so this tells a missing document (success
    // holding null) from a failed read.
    EXPECT_EQ(project_read({dir.string()}).value_or("x"), std::nullopt);
    ASSERT_EQ(error_of(project_write({dir.string(), "{\"name\":\"Проект\"}"})), "ok");
    EXPECT_EQ(project_read({dir.string()}).value_or(std::nullopt), "{\"name\":\"Проект\"}");
    EXPECT_TRUE(project_alive({dir.string()}));
    EXPECT_FALSE(project_alive({(home_ / "q").string()}));

    // These two bytes are not valid UTF-8, so the document exists but is reported as damaged.
    put(dir / "project.qnd", "\xff\xfe");
    EXPECT_EQ(error_of(project_read({dir.string()})), "project.qnd не читается: файл повреждён");
    fs::remove(dir / "project.qnd");
    // A folder under the document's name is an error and not null, and it does not make the
    // project alive.
    fs::create_directory(dir / "project.qnd");
    EXPECT_EQ(error_of(project_read({dir.string()})), "project.qnd не читается: Is a directory (os error 21)");
    EXPECT_FALSE(project_alive({dir.string()}));

    // The parent "a" does not exist yet, so the write has to make the whole path.
    const fs::path hub = home_ / "a" / "hub";
    EXPECT_EQ(hub_read({hub.string()}).value_or("x"), std::nullopt);
    ASSERT_EQ(error_of(hub_write({hub.string(), "hub text"})), "ok");
    EXPECT_EQ(hub_read({hub.string()}).value_or(std::nullopt), "hub text");
    put(home_ / "f", "x");
    EXPECT_EQ(error_of(hub_write({(home_ / "f" / "hub").string(), "t"})),
              "папка хаба не заводится: Not a directory (os error 20)");
}

TEST_F(ProjectDocsTest, SizeWeighsTheDocumentMediaAndCache) {
    const fs::path dir = home_ / "p";
    put(dir / "project.qnd", "0123456789");
    EXPECT_EQ(to_tuple(project_size({dir.string()})), std::make_tuple(true, 10u, 0u, 0u, 0u));
    EXPECT_EQ(to_tuple(project_size({(home_ / "missing").string()})), std::make_tuple(false, 0u, 0u, 0u, 0u));

    put(dir / "media" / "a.png", "aaaa");
    put(dir / "media" / "sub" / "b.mp4", "bbbbbb");
    // Media now adds up to 4 + 6 = 10 bytes in 2 files, nested ones included, and the cache to 2
    // bytes.
    put(dir / "cache" / "c.bin", "cc");
    // A link back up must not make the walk go round for ever, nor count twice.
    fs::create_directory_symlink(dir / "media", dir / "media" / "sub" / "loop");
    EXPECT_EQ(to_tuple(project_size({dir.string()})), std::make_tuple(true, 10u, 10u, 2u, 2u));
}

TEST_F(ProjectDocsTest, MediaPutCopiesUnderAFreeNameAndNeverReplaces) {
    const fs::path project = home_ / "p";
    put(home_ / "x" / "clip.mp4", "new clip");
    put(project / "media" / "clip.mp4", "old clip");
    EXPECT_EQ(put_media(project, home_ / "x" / "clip.mp4"), "media/clip (2).mp4");
    // The copy numbered 2 already holds these bytes, yet a second put takes number 3: content is
    // not compared here.
    EXPECT_EQ(put_media(project, home_ / "x" / "clip.mp4"), "media/clip (3).mp4");
    EXPECT_EQ(read(project / "media" / "clip.mp4"), "old clip");
    EXPECT_EQ(read(project / "media" / "clip (2).mp4"), "new clip");

    put(project / "media" / "sub" / "a.png", "in place");
    // A source already inside the project's media is answered with its relative path, and no copy
    // appears beside it.
    EXPECT_EQ(put_media(project, project / "media" / "sub" / "a.png"), "media/sub/a.png");
    EXPECT_EQ(names_in(project / "media" / "sub"), std::vector<std::string>{"a.png"});

    put(home_ / "x" / "a<b>?.png", "odd");
    EXPECT_EQ(put_media(project, home_ / "x" / "a<b>?.png"), "media/a_b__.png");
    put(home_ / "x" / ".hidden", "dot");
    put(project / "media" / ".hidden", "taken");
    // The leading dot does not start an extension, so the number goes after the whole name.
    EXPECT_EQ(put_media(project, home_ / "x" / ".hidden"), "media/.hidden (2)");

    EXPECT_EQ(put_media(project, home_ / "x" / "gone.mp4"),
              "error: файл не копируется: No such file or directory (os error 2)");
    fs::create_directories(home_ / "folder");
    EXPECT_EQ(put_media(project, home_ / "folder"), "error: файл не копируется: Is a directory (os error 21)");
    // Successful and failed copies alike must leave no .qnpart name directly in the media folder.
    for (const auto& item : fs::directory_iterator(project / "media")) {
        EXPECT_FALSE(item.path().string().ends_with(".qnpart")) << item.path();
    }
}

TEST_F(ProjectDocsTest, FindMediaLooksInMediaThenTheFolderAndNeverClimbs) {
    const fs::path project = home_ / "p";
    put(project / "media" / "a.png", "a");
    put(project / "top.png", "t");
    put(home_ / "x.png", "outside");
    const std::string a = (project / "media" / "a.png").string();
    struct Case {
        std::string name;
        std::optional<std::string> found;
    };
    // Backslashes count as separators, so both slash forms find a.png. The file x.png really
    // exists above the project, so the null answers for climbing and absolute names come from
    // refusal, not absence. A folder and an empty name also give null.
    for (const Case& c : {Case{"a.png", a}, Case{"media/a.png", a}, Case{"media\\a.png", a},
                          Case{"top.png", (project / "top.png").string()}, Case{"../x.png", std::nullopt},
                          Case{"..\\x.png", std::nullopt}, Case{"media/../../x.png", std::nullopt},
                          Case{(home_ / "x.png").string(), std::nullopt}, Case{"media", std::nullopt},
                          Case{"", std::nullopt}}) {
        EXPECT_EQ(project_find_media({project.string(), c.name}), c.found) << c.name;
    }
}

}  // namespace
}  // namespace qn::projects
