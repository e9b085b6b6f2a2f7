/*
 * Checks which folder and project a path belongs to, and what may be moved to a trash on the
 * strength of that. The first tests cover path comparison, the owner of a folder and the choice of
 * its work file. The trash tests then run against a desktop trash in a private home folder shared
 * by the whole suite, while each test gets a project folder of its own. A file may go only if the
 * main document or the files index names its root, so those tests write the document before they
 * try a move.
 */
#include "projects/membership.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "files/file_index.h"
#include "projects/placement.h"
#include "projects_fixture.h"

namespace qn::projects {
namespace {

using testing::ProjectsFixture;
using testing::Ran;
using testing::run_tool;

class MembershipTest : public ProjectsFixture {};

TEST_F(MembershipTest, InsideComparesWholeComponentsOfTheResolvedPaths) {
    const fs::path project = home_ / "P";
    put(project / "a" / "b.png", "b");
    // PX begins with the same letters as P, so comparing the paths as plain text would wrongly put
    // it inside.
    put(home_ / "PX" / "b.png", "x");
    fs::create_directory_symlink(project, home_ / "link");
    struct Case {
        std::string root;
        std::string path;
        bool inside;
    };
    const std::string p = project.string();
    // A folder is not inside itself, with or without a trailing slash. Files that do not exist yet
    // still count by where they would be. P/missing/../../PX/new.png comes out as PX/new.png
    // although missing is not there, so it lies outside. Links are followed on both sides, and an
    // empty root holds nothing.
    const Case cases[] = {
        {p, p + "/a/b.png", true},
        {p + "/", p + "//a/./b.png", true},
        {p, p, false},
        {p, p + "/", false},
        {p, (home_ / "PX" / "b.png").string(), false},
        {p, p + "/not-yet.png", true},
        {p, p + "/../PX/b.png", false},
        {p, p + "/missing/../../PX/new.png", false},
        {(home_ / "link").string(), p + "/a/b.png", true},
        {p, (home_ / "link" / "a" / "b.png").string(), true},
        {(home_ / "gone").string(), (home_ / "gone" / "x").string(), true},
        {"", p, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnproject_inside({c.root, c.path}), c.inside) << c.root << " | " << c.path;
    }
}

TEST_F(MembershipTest, PathKeysDropOnlyTrailingSlashes) {
    // The key is made from the text alone: the doubled slash in the middle stays, case is kept,
    // and "/" shrinks to an empty key.
    EXPECT_EQ(path_key("/a/b///"), "/a/b");
    EXPECT_EQ(path_key("/a//b"), "/a//b");
    EXPECT_EQ(path_key("/"), "");
    EXPECT_NE(path_key("/a/B"), path_key("/a/b"));
}

TEST_F(MembershipTest, TheOwnerIsTheMarkerOfTheHolderElseTheIndex) {
    const fs::path holder = home_ / "Проект";
    const fs::path task = holder / "task";
    fs::create_directories(task);
    const QnprojectOwnerOfArgs args{task.string()};
    EXPECT_EQ(qnproject_owner_of(env_, args), std::nullopt) << "no storage root";

    use_root();
    // The marker lies in the folder that holds the task, not in the task itself, and the spaces
    // and newline around the id are cut off. The trailing slash in the second call must not make
    // task its own holder.
    put(holder / ".folder-id", "  abc \n");
    EXPECT_EQ(qnproject_owner_of(env_, args), "abc");
    EXPECT_EQ(qnproject_owner_of(env_, {task.string() + "/"}), "abc");

    // A blank marker counts as none. With no index written yet there is no owner at all; once the
    // index exists, it answers instead.
    put(holder / ".folder-id", " \n");
    EXPECT_EQ(qnproject_owner_of(env_, args), std::nullopt);
    const fs::path files = root_ / "files";
    // The stored folder ends in two slashes and still matches the holder, so trailing slashes do
    // not count in the comparison.
    ASSERT_TRUE(files::write_file_index(files, {{"other", "/somewhere"}, {"p1", holder.string() + "//"}}).has_value());
    EXPECT_EQ(qnproject_owner_of(env_, args), "p1");
    fs::remove(holder / ".folder-id");
    EXPECT_EQ(qnproject_owner_of(env_, args), "p1");
    // Neither a bare relative name nor "/" has a holder to look up.
    EXPECT_EQ(qnproject_owner_of(env_, {"task"}), std::nullopt);
    EXPECT_EQ(qnproject_owner_of(env_, {"/"}), std::nullopt);
}

TEST_F(MembershipTest, HomeFindTakesTheNewestWorkFileElseProjectQnd) {
    const std::string dir = home_.string();
    EXPECT_EQ(proj_home_find({dir}), std::nullopt);
    // A folder with the right ending is not a work file.
    fs::create_directory(home_ / "x.qnd");
    EXPECT_EQ(proj_home_find({dir}), std::nullopt);
    put(home_ / "project.qnd", "{}");
    EXPECT_EQ(proj_home_find({dir}), (home_ / "project.qnd").string());
    put(home_ / "c.qnd", "{}");
    // project.qnd was written just now and is far newer than this stamp, yet c.qnd wins:
    // project.qnd is only the fallback when no other work file is there.
    set_mtime(home_ / "c.qnd", 1'000'000'000);
    EXPECT_EQ(proj_home_find({dir}), (home_ / "c.qnd").string());
    put(home_ / "a.QND", "{}");
    set_mtime(home_ / "a.QND", 1'100'000'000);
    put(home_ / "b.qnd", "{}");
    // The newest of the three stamps, 1,200,000,000 against 1,100,000,000 and 1,000,000,000, so
    // b.qnd wins although it comes first neither by name nor by order of writing.
    set_mtime(home_ / "b.qnd", 1'200'000'000);
    EXPECT_EQ(proj_home_find({dir}), (home_ / "b.qnd").string());
}

// The desktop's trash in a home and data folder of the process's own: GLib
// reads both once, at the first trash call, and keeps them to the end.
class TrashTest : public ProjectsFixture {
protected:
    static void SetUpTestSuite() {
        // The suite may be set up again in one process, as with repeated runs. GLib still points
        // at the first folder then, so that folder must stay in use.
        if (!desk_.empty()) return;
        std::string pattern = (fs::temp_directory_path() / "qn-trash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        desk_ = pattern;
        fs::create_directories(desk_ / "data");
        ::setenv("HOME", desk_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (desk_ / "data").c_str(), 1);
        // Removed at exit and not after the suite, because GLib keeps the paths until the end. The
        // lambda captures nothing, as atexit takes a plain function; desk_ is static and was built
        // before this registration, so it is still alive when the lambda runs.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(desk_, ec);
        });
    }
    void SetUp() override {
        ProjectsFixture::SetUp();
        // The counter gives each test a new folder name, so paths recorded in the shared trash do
        // not repeat between tests.
        project_ = desk_ / ("project-" + std::to_string(++counter_));
        fs::create_directories(project_);
        use_root();
        know({project_});
    }

    // The main document, naming these folders as its work items' roots; put
    // in place by a rename, as saves do.
    void know(const std::vector<fs::path>& roots) {
        nlohmann::json units = nlohmann::json::array();
        // The id is the folder's last part: a root ending in project-1 gets the id project-1. For
        // "/" that part is empty.
        for (const fs::path& root : roots) units.push_back({{"id", root.filename().string()}, {"root", root.string()}});
        put_document(nlohmann::json{{"schemaVersion", 20}, {"units", units}}.dump());
    }
    void put_document(const std::string& text) {
        put(root_ / "kestrix.json.new", text);
        fs::rename(root_ / "kestrix.json.new", root_ / "kestrix.json");
    }
    void TearDown() override {
        std::error_code ec;
        // Only this test's project goes. desk_ and the trash in it stay for the next test, and
        // folders a test makes beside the project are its own to remove.
        fs::remove_all(project_, ec);
        ProjectsFixture::TearDown();
    }

    static fs::path trash_files() { return desk_ / "data" / "Trash" / "files"; }
    static fs::path trash_info() { return desk_ / "data" / "Trash" / "info"; }

    // An empty root stands for project_. The answer is "ok" for success or the error's message, so
    // a test can compare either as text.
    std::string trash(const fs::path& path, const fs::path& root = {}) {
        auto moved = os_trash_in_project(env_, {(root.empty() ? project_ : root).string(), path.string()});
        return error_of(moved);
    }

    // The trash as the desktop lists it, through the file system daemon of a
    // session bus of its own that shares this data folder.
    static Ran desktop_trash_list() {
        return run_tool("dbus-run-session", {"--", "gio", "trash", "--list"},
                        {{"HOME", desk_.string()}, {"XDG_DATA_HOME", (desk_ / "data").string()}});
    }

    static inline fs::path desk_;
    static inline int counter_ = 0;
    fs::path project_;
};

TEST_F(TrashTest, AProjectFileGoesToTheTrashWithItsOriginalPath) {
    // The trash is shared by the suite, so the counter keeps the name unique. A name already in
    // the trash would be stored under another one, and the lookups by name below would miss it.
    const std::string name = "old-take-" + std::to_string(counter_) + ".png";
    const fs::path file = project_ / "sub" / name;
    put(file, "pixels");
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(trash(file), "ok");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(trash_files() / name), "pixels");

    const std::string info = read(trash_info() / (name + ".trashinfo"));
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + file.string() + "\nDeletionDate=")) << info;
    // The deletion date is written in local time, hence localtime. Only the day and the T after it
    // are compared, so the seconds the move takes do not matter.
    const std::time_t now = std::chrono::system_clock::to_time_t(before);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%dT", std::localtime(&now));
    EXPECT_NE(info.find(std::string("DeletionDate=") + day), std::string::npos) << info;

    // Asks the desktop's own tool as well, so the entry must be one that other programs can read
    // and not only have the expected bytes. The tab is the separator before the original path in
    // its listing.
    const Ran listed = desktop_trash_list();
    EXPECT_NE(listed.out.find("\t" + file.string()), std::string::npos) << listed.out;
}

TEST_F(TrashTest, NothingOutsideTheProjectNorAFolderIsTouched) {
    const fs::path outside = desk_ / ("outside-" + std::to_string(counter_));
    put(outside / "x.png", "x");
    put(project_ / "inner" / "keep.png", "k");
    fs::create_symlink(outside / "x.png", project_ / "out-link.png");
    fs::create_symlink(project_ / "inner" / "keep.png", outside / "in-link.png");
    const std::string refused = "файл лежит не в папке проекта — его не трогаем";
    // In turn: the project itself, a folder in it, a path that climbs out through "..", a link
    // inside that leads out, and a link outside that leads in.
    for (const fs::path& path : {project_, project_ / "inner", project_ / ".." / outside.filename() / "x.png",
                                 project_ / "out-link.png", outside / "in-link.png"}) {
        EXPECT_EQ(trash(path), refused) << path;
    }
    // The file does lie in the project, but the root given with the call does not exist, and the
    // root decides.
    EXPECT_EQ(trash(project_ / "inner" / "keep.png", project_ / "missing-root"), refused);
    EXPECT_TRUE(fs::exists(outside / "x.png"));
    // Looks at the links themselves: a refused call must leave the link as well as the file behind
    // it.
    EXPECT_TRUE(fs::is_symlink(project_ / "out-link.png"));
    EXPECT_TRUE(fs::is_symlink(outside / "in-link.png"));
    EXPECT_TRUE(fs::exists(project_ / "inner" / "keep.png"));

    // A file that is already gone is no error, since nothing is left to move.
    EXPECT_EQ(trash(project_ / "already-gone.png"), "ok");
    fs::remove_all(outside);
}

TEST_F(TrashTest, TheRootMustBeAProjectFolderTheDocumentNames) {
    const std::string refused = "файл лежит не в папке проекта — его не трогаем";
    const fs::path other = desk_ / ("other-" + std::to_string(counter_));
    const fs::path file = other / "a" / "take.png";
    const fs::path picked = desk_ / ("picked-" + std::to_string(counter_));
    put(file, "user's own");
    // Makes project_/up/other-N look like a path below a known project while it really leads to
    // other. The check must see through it.
    fs::create_directory_symlink(desk_, project_ / "up");
    // "/", the home folder, a folder the document never named, one that only
    // climbs out of a project, and a link in a project that leads out.
    for (const fs::path& root : {fs::path("/"), desk_, other, other / "a", project_ / ".." / other.filename(),
                                 project_ / "up" / other.filename(), fs::path(other.filename())}) {
        EXPECT_EQ(trash(file, root), refused) << root;
    }
    chosen_folders().remember(other);  // a dialog's folder takes uploads, it is no project
    EXPECT_EQ(trash(file, other), refused);
    // Nor does a document that names "/" or the home folder make them one.
    know({project_, "/", desk_});
    // For these two roots being named is not enough: accepting either would open all the user's
    // files, or the whole system, to the call.
    for (const fs::path& root : {fs::path("/"), desk_}) EXPECT_EQ(trash(file, root), refused) << root;
    EXPECT_EQ(read(file), "user's own");

    // Named by the document in each way it names folders.
    const std::string split_part = "a-units-1.json";
    // One row: what names the folder, the step that writes it down, and the root then passed to
    // the call. The rows run in order, and each step first displaces what an earlier row wrote, so
    // every row passes on its own way of naming.
    const struct {
        std::string why;
        std::function<void()> name_it;
        fs::path root;
    } allowed[] = {
        {"a work item's root", [&] { know({project_, other}); }, other},
        {"below a work item's root", [&] { know({project_, other}); }, other / "a"},
        {"a record's original folder",
         [&] {
             put_document(nlohmann::json{{"tasks", {{{"id", "t"}, {"originalPath", other.string()}}}}}.dump());
         },
         other},
        {"an object folder of the files index",
         [&] {
             // An empty document drops the original folder named by the row before, which leaves
             // the index as the only place that names other.
             put_document("{}");
             ASSERT_TRUE(files::write_file_index(root_ / "files", {{"p1", other.string()}}).has_value());
         },
         other},
        {"a work item in the split form",
         [&] {
             // Without this removal the index of the previous row would still allow the folder,
             // and the split form would not be tested.
             fs::remove(root_ / "files" / "_index.json");
             put(root_ / "doc" / split_part, nlohmann::json{{"units", {{{"id", "u"}, {"root", other.string()}}}}}.dump());
             // The main document holds only the part's file name under areas; the work items
             // themselves are in that file in the doc folder.
             put_document(nlohmann::json{{"split", {{"kind", "qn-split"}, {"areas", {{"units", split_part}}}, {"docs", nlohmann::json::array()}}}}.dump());
         },
         other},
    };
    for (const auto& c : allowed) {
        c.name_it();
        // Written anew for each row, because the row before has moved the file to the trash.
        put(file, c.why);
        EXPECT_EQ(trash(file, c.root), "ok") << c.why;
        EXPECT_FALSE(fs::exists(file)) << c.why;
    }
    fs::remove_all(other);
}

TEST_F(TrashTest, AFileGoesToTheFilesAreasTrashAndComesBackToItsPlace) {
    const fs::path files = root_ / "files";
    const fs::path file = project_ / "Исходники" / "Видео" / "take.mp4";
    const fs::path same_name = project_ / "other" / "take.mp4";
    put(file, "frames");
    put(same_name, "other frames");
    auto first = project_file_to_trash(env_, {project_.string(), file.string()});
    auto second = project_file_to_trash(env_, {project_.string(), same_name.string()});
    ASSERT_TRUE(first && second) << error_of(first) << error_of(second);
    ASSERT_EQ(*first, std::optional<std::string>("take.mp4"));
    // The second file has the same name, so the number is added to the whole name, after the
    // extension. The returned name is the one to give back when restoring, and _meta.json has an
    // entry under it.
    ASSERT_EQ(*second, std::optional<std::string>("take.mp4 (2)"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(files / "_trash" / "take.mp4 (2)"), "other frames");
    const auto meta = nlohmann::json::parse(read(files / "_trash" / "_meta.json"));
    EXPECT_TRUE(meta.contains("take.mp4") && meta.contains("take.mp4 (2)")) << meta.dump();

    // Something new at the old place is not replaced; outside the project nothing is put.
    put(file, "new");
    EXPECT_EQ(error_of(project_file_from_trash(env_, {project_.string(), "take.mp4", file.string()})), "на его месте уже лежит другой файл");
    EXPECT_EQ(error_of(project_file_from_trash(env_, {project_.string(), "take.mp4", (desk_ / "x.mp4").string()})),
              "файл лежит не в папке проекта — его не трогаем");
    // The place asked for is in the project, but the trash name tries to step out of the trash
    // folder, and that is refused too.
    EXPECT_EQ(error_of(project_file_from_trash(env_, {project_.string(), "../take.mp4", same_name.string()})),
              "файл лежит не в папке проекта — его не трогаем");
    fs::remove(file);
    // The old folders go as well, so the restore has to make Исходники/Видео again before it can
    // put the file back.
    fs::remove_all(project_ / "Исходники");
    EXPECT_EQ(error_of(project_file_from_trash(env_, {project_.string(), "take.mp4", file.string()})), "ok");
    // The old content is back, not the "new" that lay here in between.
    EXPECT_EQ(read(file), "frames");
    EXPECT_FALSE(fs::exists(files / "_trash" / "take.mp4"));
    const auto left = nlohmann::json::parse(read(files / "_trash" / "_meta.json"));
    EXPECT_FALSE(left.contains("take.mp4")) << left.dump();
    // The file now lies at its old place, yet the answer is that the trash no longer has it, so
    // the trash is looked up before the place is checked.
    EXPECT_EQ(error_of(project_file_from_trash(env_, {project_.string(), "take.mp4", file.string()})), "в корзине файлов его уже нет");

    // Outside the project nothing goes; a file already gone answers null.
    put(desk_ / "mine.png", "mine");
    EXPECT_EQ(error_of(project_file_to_trash(env_, {project_.string(), (desk_ / "mine.png").string()})),
              "файл лежит не в папке проекта — его не трогаем");
    EXPECT_TRUE(fs::exists(desk_ / "mine.png"));
    // A missing file counts as success with no value: there is no trash name to return, and the
    // caller can tell this from a real move.
    auto gone = project_file_to_trash(env_, {project_.string(), (project_ / "gone.png").string()});
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
}

TEST_F(TrashTest, AFileWhereNoTrashCanBeMadeFailsWithTheCodeAndStays) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path shm = fs::path("/dev/shm") / ("qn-trash-" + std::to_string(::getpid()));
    fs::create_directories(shm);
    put(shm / "a.png", "a");
    // The document has to name this folder, or the call would be refused for its root before it
    // ever reached the trash.
    know({project_, shm});
    EXPECT_EQ(trash(shm / "a.png", shm), "не удалось положить в корзину (код 15)");
    // A move that fails must leave the file where it was: there is no fallback to deleting it.
    EXPECT_EQ(read(shm / "a.png"), "a");
    fs::remove_all(shm);
}

}  // namespace
}  // namespace qn::projects
