/*
 * Tests a document stored as a small index, kestrix.json, plus part files in doc whose names carry
 * a hash and the length of their text. A save writes the parts it was sent, rebuilds patched ones
 * from an older part, checks that the names in the keep list are present, replaces the index and
 * only then removes parts that nothing names any more. That order lets a save that fails midway
 * leave the old index with its parts intact. Reading checks each text against its name, so a
 * damaged part is reported as missing. The first tests cover naming, index parsing and patching
 * without any files.
 */
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "storage/fingerprint.h"
#include "storage/part_patch.h"
#include "storage/split.h"
#include "storage/sync.h"
#include "storage/sync_meta.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::in_child;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(PartName, AllowedNames) {
    struct Case {
        std::string name;
        bool allowed;
    };
    // A name is a- or d-, then ASCII letters, digits, dots, underscores or dashes, then .json,
    // with no double dot and fewer than 200 bytes in all. 192 letters give 2 + 192 + 5 = 199 bytes
    // and pass; one more letter fails. The middle may be empty.
    const Case cases[] = {
        {"a-.json", true},
        {"d-x-0bdcb81aee8d83-0.json", true},
        {"a-Notes_1.2-x.json", true},
        {"a-" + std::string(192, 'x') + ".json", true},   // 199 bytes
        {"a-" + std::string(193, 'x') + ".json", false},  // 200 bytes
        {"b.json", false},
        {"x-1.json", false},
        {"A-x.json", false},
        {"a.json", false},
        {"a-x.JSON", false},
        {"a-x.json.tmp", false},
        {"a-b..json", false},
        {"a-../x.json", false},
        {"../x.json", false},
        {"a-x/y.json", false},
        {"a-x\\y.json", false},
        {"a-c:.json", false},
        {"a-x y.json", false},
        {"a-\xc3\xa9.json", false},
        {"a-\xff.json", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_part_name(c.name), c.allowed) << c.name;
}

TEST(PartName, IndexNames) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<Names> names;
    };
    // No value means that the text is not a split index, while an empty list means an index
    // without parts. Entries that are not strings are skipped, and repeated names stay. Names are
    // not checked here: "../x" comes back as it is, so a caller must test it before building a
    // path.
    const Case cases[] = {
        {"areas by key bytes, then docs in order",
         R"({"schemaVersion":20,"split":{"kind":"qn-split","v":1,"areas":{"notes":"a-n.json","manage":"a-m.json","Z":"a-z.json"},"docs":["d-2.json",7,"d-1.json","d-2.json"]}})",
         Names{"a-z.json", "a-m.json", "a-n.json", "d-2.json", "d-1.json", "d-2.json"}},
        {"names kept as they stand", R"({"split":{"kind":"qn-split","areas":{"a":"../x","b":null},"docs":[]}})",
         Names{"../x"}},
        {"no areas, no docs", R"({"split":{"kind":"qn-split","areas":[],"docs":{}}})", Names{}},
        {"repeated member", R"({"split":{"kind":"qn-split","docs":["d-a.json"],"docs":["d-b.json"]}})",
         Names{"d-b.json"}},
        {"other kind", R"({"split":{"kind":"qn-split2","docs":["d-a.json"]}})", std::nullopt},
        {"kind not a string", R"({"split":{"kind":1}})", std::nullopt},
        {"split not an object", R"({"split":"qn-split"})", std::nullopt},
        {"whole document", R"({"schemaVersion":19,"tasks":[]})", std::nullopt},
        {"array", R"([{"split":{"kind":"qn-split"}}])", std::nullopt},
        {"not JSON", R"({"split":{"kind":"qn-split")", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(split_part_names(c.text), c.names) << c.label;
}

// Values computed by the interface's own hash over UTF-16 code units.
TEST(PartName, SuffixCarriesHashAndUtf16Length) {
    struct Case {
        std::string text;
        std::string suffix;
    };
    // The suffix is 14 hex digits of hash, then the length in base 36. The notes text has 17
    // units, written h; 1000 units give rs, since 27 * 36 + 28 = 1000. The emoji text has 6 + 2 +
    // 3 = 11 units, written b, although it takes 13 bytes.
    const Case cases[] = {
        {"", "-0bdcb81aee8d83-0.json"},
        {"{}", "-1bc27f5a56d1e7-2.json"},
        {R"({"notes":[1,2,3]})", "-10360d71eb1f73-h.json"},
        {"Привет, мир", "-1cc05d54b44d04-b.json"},
        {"emoji \xf0\x9f\x98\x80 ok", "-0a4d3ad550d918-b.json"},  // one pair of surrogates
        {std::string(1000, 'x'), "-1a7942aee5273b-rs.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(part_name_suffix(c.text), c.suffix) << c.text;
        EXPECT_TRUE(part_matches_name("a-notes" + c.suffix, c.text));
    }
    // Both texts are 2 units long, so here only the hash tells them apart. The name in the next
    // line carries no hash at all and so fits no text.
    EXPECT_FALSE(part_matches_name("a-notes-1bc27f5a56d1e7-2.json", "[]"));
    EXPECT_FALSE(part_matches_name("a-x.json", "{}"));
}

// Edits are triples: a position in the base, the number of units cut there, and the number of
// units taken from the sent text. They must run forward, stay within the base, leave surrogate
// pairs whole and use up the sent text exactly. Otherwise there is no result, not a partly patched
// text.
TEST(PartPatch, EditsCountUtf16Units) {
    // "ж" two bytes and one unit, the emoji four bytes and two units.
    const std::string base = "[\"ж\",\"\xf0\x9f\x98\x80\",\"x\"]";
    struct Case {
        const char* label;
        std::string sent;
        std::vector<std::uint64_t> edits;
        std::optional<std::string> out;
    };
    // The base has 14 units. {5, 4, 3} cuts units 5 to 8, the quoted emoji, and puts in the 3
    // units of the quoted letter. In the next case position 9 still counts in the unchanged base,
    // although 2 units went in before it. In the last one 1 + UINT64_MAX wraps to 0, so a plain
    // range check on the sum would let it pass.
    const Case cases[] = {
        {"no edits", "", {}, base},
        {"a record replaced", "\"ы\"", {5, 4, 3}, "[\"ж\",\"ы\",\"x\"]"},
        {"inserted at the head, cut at the end", "1,\xf0\x9f\x98\x80",
         {1, 0, 2, 9, 4, 2}, "[1,\"ж\",\"\xf0\x9f\x98\x80\"\xf0\x9f\x98\x80]"},
        {"everything replaced", "{}", {0, 14, 2}, "{}"},
        {"an edit splits the pair", "", {7, 1, 0}, std::nullopt},
        {"a count splits the sent pair", "\xf0\x9f\x98\x80", {0, 0, 1}, std::nullopt},
        {"past the end", "", {10, 5, 0}, std::nullopt},
        {"edits go back", "ab", {5, 0, 1, 2, 0, 1}, std::nullopt},
        {"sent text left over", "abc", {0, 0, 2}, std::nullopt},
        {"sent text too short", "a", {0, 0, 2}, std::nullopt},
        {"not whole triples", "", {0, 0}, std::nullopt},
        {"a cut that overflows", "", {1, UINT64_MAX, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(patched_text(base, c.sent, c.edits), c.out);
    }
}

class Split : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
    }
    static std::string part(const std::string& prefix, const std::string& text) {
        return prefix + part_name_suffix(text);
    }
    // Areas get the keys "0", "1" and so on in the order given: one area A and one document D make
    // areas {"0":"A"} and docs ["D"].
    static std::string index(const Names& areas, const Names& docs) {
        std::string out = R"({"schemaVersion":20,"split":{"kind":"qn-split","v":1,"areas":{)";
        for (std::size_t i = 0; i < areas.size(); ++i) {
            out += (i ? "," : "") + ("\"" + std::to_string(i) + "\":\"" + areas[i] + "\"");
        }
        out += "},\"docs\":[";
        for (std::size_t i = 0; i < docs.size(); ++i) out += (i ? ",\"" : "\"") + docs[i] + "\"";
        return out + "]}}";
    }
    // The parts map holds the texts sent with this save. The keep list holds the names the save
    // relies on, whether sent now or already on disk.
    qn::base::Result<std::vector<std::uint64_t>> write(const std::string& idx,
                                                        const std::map<std::string, std::string>& parts,
                                                        const Names& keep,
                                                        std::optional<std::vector<PartPatch>> patches = {}) {
        return split_write(env_, state_, SplitWriteArgs{idx, PartTexts{parts}, keep, std::move(patches)});
    }
    // Gives either the error message or one name=text; entry for each part, sorted by name and not
    // in the order asked for, so a single comparison covers both outcomes.
    std::string read_parts(const Names& names) {
        auto r = split_read(env_, SplitReadArgs{names});
        if (!r) return r.error().message;
        std::string out;
        for (const auto& [name, text] : *r) out += name + "=" + text + ";";
        return out;
    }
    fs::path doc() const { return root_ / "doc"; }
    fs::path main() const { return root_ / "kestrix.json"; }
    // A file that is left alone keeps its inode number, while one replaced by a rename gets that
    // of the new file. 0 stands for a file that is not there.
    static ino_t inode(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    SyncState state_;
};

TEST_F(Split, SecondSaveWritesOnlyTheChangedPartAndTheIndex) {
    const std::string notes = R"({"notes":[]})", manage = R"({"tasks":[1]})", body = R"("long text")";
    const std::string a_notes = part("a-notes", notes), a_manage = part("a-manage", manage),
                      d_body = part("d-x", body);
    const std::string first = index({a_manage, a_notes}, {d_body});
    auto r = write(first, {{a_notes, notes}, {a_manage, manage}, {d_body, body}}, {a_manage, a_notes, d_body});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read(main()), first);
    EXPECT_EQ(read_parts({a_notes, a_manage, d_body}),
              a_manage + "=" + manage + ";" + a_notes + "=" + notes + ";" + d_body + "=" + body + ";");

    const ino_t kept_manage = inode(doc() / a_manage), kept_body = inode(doc() / d_body);
    const std::string manage2 = R"({"tasks":[1,2]})", a_manage2 = part("a-manage", manage2);
    const std::string second = index({a_manage2, a_notes}, {d_body});
    // Only the changed part is sent; the other two are merely named in the keep list and must
    // already be on disk. The old a-manage part is in neither the list nor the new index, so it is
    // gone afterwards.
    r = write(second, {{a_manage2, manage2}}, {a_manage2, a_notes, d_body});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read(main()), second);
    EXPECT_EQ(names_in(doc()), (Names{a_manage2, a_notes, d_body}));
    EXPECT_EQ(inode(doc() / d_body), kept_body);  // never rewritten
    EXPECT_NE(kept_manage, 0u);
    EXPECT_EQ(state_.known().fingerprint, content_hash_hex(second));
    EXPECT_EQ(read_sync_meta(root_), "2026-03-01T09:15:02.123456700+00:00");
    EXPECT_TRUE(fs::is_regular_file(root_ / ".device-lock.json"));
    EXPECT_FALSE(fs::exists(root_ / "backups" / "conflict-2026-03-01T09-15-02.json"));

    // Nothing new: only the index, and five cumulative phase times.
    r = write(second, {}, {a_manage2, a_notes, d_body});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 5u);
    EXPECT_TRUE(std::is_sorted(r->begin(), r->end()));
}

TEST_F(Split, ExistingPartIsLeftAsItIs) {
    const std::string name = part("a-notes", "{}");
    put(doc() / name, "{}");
    const ino_t before = inode(doc() / name);
    // The sent text deliberately does not fit the name, so an overwrite would show. An existing
    // file is taken as having the right content, because its name is derived from that content.
    ASSERT_TRUE(write("{}", {{name, "[\"other\"]"}}, {name}).has_value());
    EXPECT_EQ(read(doc() / name), "{}");
    EXPECT_EQ(inode(doc() / name), before);
}

TEST_F(Split, FailedSaveKeepsTheOldIndexUsable) {
    const std::string a = part("a-notes", "[1]"), b = part("a-manage", "[2]");
    const std::string old_index = index({a, b}, {});
    ASSERT_TRUE(write(old_index, {{a, "[1]"}, {b, "[2]"}}, {a, b}).has_value());
    const std::string old_texts = b + "=[2];" + a + "=[1];";  // a-manage sorts first
    EXPECT_EQ(read_parts({a, b}), old_texts);
    const std::string c = part("a-manage", "[3]");

    struct Case {
        const char* label;
        std::map<std::string, std::string> parts;
        Names keep;
        std::string error;
    };
    // Names in the keep list that are not there are reported together, in list order, and a name
    // that is not allowed counts as missing. A bad name among the sent parts is an error of its
    // own.
    const Case cases[] = {
        {"keep names parts that are nowhere", {}, {a, "d-a.json", "d-b.json"}, "missing:d-a.json,d-b.json"},
        {"keep holds a name that is not allowed", {{c, "[3]"}}, {"../x.json", c}, "missing:../x.json"},
        {"a part name is not allowed", {{c, "[3]"}, {"b.json", "{}"}}, {c}, "недопустимое имя части: b.json"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto r = write(index({a, c}, {}), k.parts, k.keep);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, k.error);
        // After each failure the old index must still be in place, and the parts it names must
        // still be readable.
        EXPECT_EQ(read(main()), old_index);
        EXPECT_EQ(read_parts({a, b}), old_texts);
    }
    // Parts in byte order before the bad name were written all the same.
    EXPECT_TRUE(fs::is_regular_file(doc() / c));

    // The index itself cannot be written: the parts it replaces are not cleaned away.
    fs::permissions(doc(), fs::perms::all);
    // The child may write in doc, which is open to all, so it would be able to delete the replaced
    // a-manage part. That the part survives shows that cleaning waits until the index has been
    // written.
    const std::string outcome = in_child({.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        auto r = write(index({a, c}, {}), {}, {a, c});
        return r ? std::string("ok") : r.error().message;
    });
    EXPECT_NE(outcome, "ok");
    EXPECT_EQ(read(main()), old_index);
    EXPECT_EQ(read_parts({a, b}), old_texts);
}

TEST_F(Split, PatchedPartIsRebuiltFromItsBase) {
    const std::string old_text = R"({"tasks":[{"t":"Задача"},{"t":"два"}]})";
    const std::string new_text = R"({"tasks":[{"t":"Задача"},{"t":"три 😀"},{"t":"два"}]})";
    const std::string notes = part("a-notes", "{}"), a = part("a-manage", old_text), b = part("a-manage", new_text);
    ASSERT_TRUE(write(index({a, notes}, {}), {{a, old_text}, {notes, "{}"}}, {a, notes}).has_value());
    const std::string sent = R"({"t":"три 😀"},)";
    // Position 25 lies just behind the comma after the first task: 10 units up to the bracket, 14
    // for the task and 1 for the comma. Nothing is cut, and all 15 units of the sent text go in,
    // the emoji counting as 2.
    const std::vector<std::uint64_t> edits{25, 0, 15};  // after the first task
    // For a patched part the parts map holds only the inserted text, under the new name. The base
    // is not in the keep list: it has to last until the new part is built, not beyond this save.
    auto r = write(index({b, notes}, {}), {{b, sent}}, {b, notes}, std::vector{PartPatch{b, a, edits}});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read(doc() / b), new_text);
    EXPECT_EQ(names_in(doc()), (Names{b, notes}));  // the base is cleaned away once nothing names it
    EXPECT_EQ(read(main()), index({b, notes}, {}));
}

TEST_F(Split, PatchThatCannotGiveItsTextLeavesThePartMissing) {
    const std::string old_text = R"({"tasks":[1,2]})", new_text = R"({"tasks":[1,3]})";
    const std::string a = part("a-manage", old_text), b = part("a-manage", new_text);
    const std::string first = index({a}, {});
    ASSERT_TRUE(write(first, {{a, old_text}}, {a}).has_value());
    struct Case {
        const char* label;
        PartPatch patch;
        std::string sent;
    };
    // In the 15-unit base, {12, 1, 1} replaces the 2 with the sent character. Sending 3 gives the
    // text that the name promises; sending 4 gives one of the same length whose hash does not fit.
    const Case cases[] = {
        {"the base is gone", {b, part("a-manage", "[]"), {12, 1, 1}}, "3"},
        {"the base name is not allowed", {b, "../kestrix.json", {12, 1, 1}}, "3"},
        {"edits past the base", {b, a, {40, 1, 1}}, "3"},
        {"a result other than the name promises", {b, a, {12, 1, 1}}, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = write(index({b}, {}), {{b, c.sent}}, {b}, std::vector{c.patch});
        ASSERT_FALSE(r.has_value());
        // The four causes give the same answer, so the sender needs one remedy only: send the
        // whole text. Nothing is stored under the promised name, because a later save would take
        // an existing file as correct.
        EXPECT_EQ(r.error().message, "missing:" + b);
        EXPECT_FALSE(fs::exists(doc() / b));
        EXPECT_EQ(read(main()), first);
    }
    // Sent whole, as the page does next, it is written.
    ASSERT_TRUE(write(index({b}, {}), {{b, new_text}}, {b}).has_value());
    EXPECT_EQ(read_parts({b}), b + "=" + new_text + ";");
}

TEST_F(Split, CleanUpKeepsWhatAnyKeptCopyNames) {
    // A copy whose text names `name`, padded to exactly `size` bytes.
    auto copy_naming = [](const std::string& name, std::size_t size) {
        std::string text = R"({"split":{"kind":"qn-split","docs":[")" + name + R"("]},"pad":"")" + "}";
        // The spaces go between the two quotes of the empty pad value, just before the closing
        // quote and brace, so the text stays valid JSON. The size must not be below the unpadded
        // length, or the unsigned subtraction would wrap.
        text.insert(text.size() - 2, std::string(size - text.size(), ' '));
        return text;
    };
    struct Case {
        const char* label;
        fs::path file;  // relative to the root
        std::size_t size;
        bool kept;
    };
    // Conflict copies, unreadable copies and finished hub copies protect the parts they name;
    // daily snapshots and .part files do not. The limit of 4 MiB is inclusive: a copy of 4 * 1024
    // * 1024 = 4194304 bytes is read, and one byte more makes it count for nothing.
    const Case cases[] = {
        {"conflict copy of 4 MiB", "backups/conflict-2026-01-01T00-00-00.json", 4'194'304, true},
        {"conflict copy above 4 MiB", "backups/conflict-2026-01-02T00-00-00.json", 4'194'305, false},
        {"unreadable copy", "backups/unreadable-2026-01-01T00-00-00.json", 300, true},
        {"hub copy before a migration", ".qn/backup/kestrix-v3.json", 300, true},
        {"hub copy still being made", ".qn/backup/kestrix-v4.json.part", 300, false},
        {"daily snapshot", "backups/2026-01-01.json", 300, false},
    };
    Names expected;
    std::map<std::string, std::string> parts;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = "[" + std::to_string(i) + "]", name = part("d-c" + std::to_string(i), text);
        // Each copy names a part of its own, so the part's survival tells whether that one copy
        // was taken into account.
        parts[name] = text;
        put(root_ / cases[i].file, copy_naming(name, cases[i].size));
        ASSERT_EQ(fs::file_size(root_ / cases[i].file), cases[i].size);
        if (cases[i].kept) expected.push_back(name);
    }
    const std::string current = part("a-notes", "{}");
    parts[current] = "{}";
    expected.push_back(current);
    // Names that are not part names are never touched; names compare with case.
    for (const char* other : {"notes.txt", "x-1.json", "a-b..json"}) {
        put(doc() / other, "?");
        expected.push_back(other);
    }
    // It has the same text and therefore the same suffix as the current part, and differs only in
    // letter case. It is left out of the expected names, so it has to be removed.
    const std::string upper = "a-NOTES" + part_name_suffix("{}");
    parts[upper] = "{}";
    // A copy that is not valid UTF-8 names no parts, and it must not stop the clean-up or fail the
    // save.
    put(root_ / "backups" / "conflict-broken.json", "\xff");

    ASSERT_TRUE(write(index({current}, {}), parts, {current}).has_value());
    // The names were gathered case by case, while names_in lists them in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(doc()), expected);

    // An empty keep list leaves only what the copies name.
    ASSERT_TRUE(write("{}", {}, {}).has_value());
    expected.erase(std::find(expected.begin(), expected.end(), current));
    EXPECT_EQ(names_in(doc()), expected);
}

TEST_F(Split, NewerOutsideDocumentIsCopiedNotRefused) {
    const std::string a = part("a-notes", "{}");
    ASSERT_TRUE(write(index({a}, {}), {{a, "{}"}}, {a}).has_value());
    put(main(), R"({"schemaVersion":99,"from":"elsewhere"})");
    // A plain save would refuse here, as version 99 is above the 20 of the index. A split save
    // makes the conflict copy and goes on.
    auto r = write(index({a}, {}), {}, {a});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read(root_ / "backups" / "conflict-2026-03-01T09-15-02.json"), R"({"schemaVersion":99,"from":"elsewhere"})");
    EXPECT_EQ(read(main()), index({a}, {}));
}

TEST_F(Split, ReadAnswersEveryUnusablePartAsMissing) {
    const std::string good = part("a-notes", "[\"ok\"]");
    // The file below holds "ba" instead of "ab", so the length in the name still fits and only the
    // hash shows the damage.
    const std::string damaged = part("a-manage", "[\"ab\"]");   // same length, other text
    const std::string broken = part("d-x", "\xff\xfe");
    // The suffix fits an empty text, so the name itself is in order; what makes it unusable is the
    // folder standing in place of the file.
    const std::string folder = part("d-y", "");
    put(doc() / good, "[\"ok\"]");
    put(doc() / damaged, "[\"ba\"]");
    put(doc() / broken, "\xff\xfe");
    fs::create_directories(doc() / folder);
    put(doc() / "a-x.json", "{}");  // promises no content

    EXPECT_EQ(read_parts({good}), good + "=[\"ok\"];");
    // One unusable part fails the whole read: the good part is not returned, and the message lists
    // the others in the order asked for. A name that is not allowed is listed the same way and
    // gets no error of its own.
    EXPECT_EQ(read_parts({good, "../x.json", damaged, broken, folder, "a-x.json", part("d-z", "{}")}),
              "missing:../x.json," + damaged + "," + broken + "," + folder + ",a-x.json," + part("d-z", "{}"));
}

TEST_F(Split, NoStorageRoot) {
    fs::remove_all(settings_);
    auto w = write("{}", {}, {});
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().message, "storage root not set");
    // The root is needed even when no parts are asked for, so an empty request does not answer
    // with an empty result.
    EXPECT_EQ(read_parts({}), "storage root not set");
    EXPECT_FALSE(fs::exists(doc()));
}

}  // namespace

namespace {

TEST(PartName, PartTextsTakeOnlyAnObjectOfTexts) {
    using qn::storage::PartTexts;
    auto ok = PartTexts::from_json(nlohmann::json::parse(R"({"d-b.json":"2","a-a.json":"1"})"));
    ASSERT_TRUE(ok.has_value());
    // The map sorts by name, so the order of members in the JSON does not matter.
    EXPECT_EQ(ok->texts, (std::map<std::string, std::string>{{"a-a.json", "1"}, {"d-b.json", "2"}}));
    struct Case {
        const char* json;
        const char* error;
    };
    // One value that is not a string rejects the whole object instead of being skipped, and null
    // does not pass for an empty map.
    const Case cases[] = {
        {R"({"a-a.json":1})", "invalid type: integer `1`, expected a string"},
        {R"(["a-a.json"])", "invalid type: sequence, expected a map"},
        {"null", "invalid type: null, expected a map"},
    };
    for (const Case& c : cases) {
        auto r = PartTexts::from_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error().message, c.error);
    }
}

}  // namespace
