// The compiled frame: the envelope, the decoder's checks and texts, the
// cursors across segments, and the golden fixtures the interface's frame
// compiler shares.
#include <gtest/gtest.h>

// Descriptions name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "frame_writer.h"

namespace qn::render {
namespace {

using testing::Depth;
using testing::FrameDesc;
using testing::PassDesc;
using testing::SegDesc;
using testing::Sections;

// Turns small frame descriptions into bytes, damages or reshapes them, and checks what
// decode_frame makes of the result. Descriptions pass through write_sections, which yields the
// meta, uni, tables and images sections, and envelope, which joins them into a body; write_frame
// goes straight from description to body. The error tests compare one string for both outcomes,
// since a successful decode reads "decoded" here. The later tests compare decoded frames with a
// model built directly from the description, first in memory and then against stored fixtures.
std::string decode_error(const std::vector<std::uint8_t>& body) {
    auto frame = decode_frame(body);
    return frame ? "decoded" : frame.error();
}

// The smallest frame with something in each section: uniforms, a table and an image of 2 × 1 × 4 =
// 8 bytes. The refusal cases rely on this, because cutting the last element must leave a section
// shorter than meta declares. A change here also shifts the word offsets below and alters the
// one-pass fixture.
FrameDesc one_pass_frame() {
    FrameDesc desc;
    desc.w = 4;
    desc.h = 2;
    desc.segs = {SegDesc{.passes = {PassDesc{.kind = 20, .uni = {1, 2}, .table = {0.5f}, .image = {1, 2, 3, 4, 5, 6, 7, 8},
                                             .image_w = 2, .image_h = 1}}}};
    return desc;
}

// Word offsets in the meta of one_pass_frame: header 11, segment header 9.
constexpr std::size_t seg0 = 11;
// The pass starts at word 20. Cutting meta to pass0 + n words makes word n of the pass the first
// one missing, so the text names field 20 + n.
constexpr std::size_t pass0 = seg0 + 9;

// One damaged frame: mutate edits the sections of a fresh one_pass_frame, and text is the whole
// message expected, not a part of it. The name only labels failures.
struct Refusal {
    const char* name;
    std::function<void(Sections&)> mutate;
    std::string text;
};

TEST(Frame, EveryRefusalOfTheFormatHasItsText) {
    const Refusal cases[] = {
        {"empty meta", [](Sections& s) { s.meta.clear(); }, "meta: нет поля 0"},
        {"version", [](Sections& s) { s.meta[0] = 3; }, "meta: версия кадра 3"},
        {"height missing", [](Sections& s) { s.meta.resize(2); }, "meta: нет поля 2"},
        {"width 16385", [](Sections& s) { s.meta[1] = 16385; }, "кадр 16385×2"},
        {"width 0", [](Sections& s) { s.meta[1] = 0; }, "кадр 0×2"},
        {"meta of 10 words", [](Sections& s) { s.meta.resize(10); }, "meta: нет поля 10"},
        {"segments", [](Sections& s) { s.meta[10] = 65537; }, "отрезков 65537"},
        {"segment header cut", [](Sections& s) { s.meta.resize(seg0 + 5); }, "meta: нет поля 16"},
        {"segment kind", [](Sections& s) { s.meta[seg0] = 5; }, "отрезок: род 5"},
        {"push 0 × 100",
         [](Sections& s) {
             // The kind has to become 1, a push, for the target size to matter; a pop of width 0
             // is accepted further down. Words 1 and 2 of the segment header hold the width and
             // height.
             s.meta[seg0] = 1;
             s.meta[seg0 + 1] = 0;
             s.meta[seg0 + 2] = 100;
         },
         "отрезок: цель 0×100"},
        {"push 16385 high",
         [](Sections& s) {
             s.meta[seg0] = 1;
             s.meta[seg0 + 1] = 1;
             s.meta[seg0 + 2] = 16385;
         },
         "отрезок: цель 1×16385"},
        {"passes", [](Sections& s) { s.meta[seg0 + 8] = 4097; }, "проходов 4097"},
        {"uni short", [](Sections& s) { s.uni.pop_back(); }, "uni: 43 чисел на 1 проходов"},
        {"pass words 0 to 3 cut", [](Sections& s) { s.meta.resize(pass0 + 3); }, "meta: нет поля 23"},
        {"tables short", [](Sections& s) { s.tables.pop_back(); }, "tables: короче заявленного"},
        {"table rows wrap", [](Sections& s) { s.meta[pass0 + 1] = 0xFFFF'FFFFu; }, "tables: короче заявленного"},
        {"images short", [](Sections& s) { s.images.pop_back(); }, "images: короче заявленного"},
        // 65536 × 16384 × 4 is 2^32: a 32-bit count would wrap to no image at all.
        {"image size wraps 32 bits",
         [](Sections& s) {
             s.meta[pass0 + 2] = 65536;
             s.meta[pass0 + 3] = 16384;
         },
         "images: короче заявленного"},
        {"largest image size",
         [](Sections& s) {
             // (2^32 − 1)² · 4 is close to 2^66 and does not fit in 64 bits either, so widening
             // the product alone is not enough to get a true byte count.
             s.meta[pass0 + 2] = 0xFFFF'FFFFu;
             s.meta[pass0 + 3] = 0xFFFF'FFFFu;
         },
         "images: короче заявленного"},
        {"pass words 4 to 9 cut", [](Sections& s) { s.meta.resize(pass0 + 8); }, "meta: нет поля 28"},
        {"out_w 16385", [](Sections& s) { s.meta[pass0 + 7] = 16385; }, "проход 0: выход 16385×0"},
        {"out_h 16385", [](Sections& s) { s.meta[pass0 + 8] = 16385; }, "проход 0: выход 0×16385"},
        {"src_handle cut", [](Sections& s) { s.meta.resize(pass0 + 10); }, "meta: нет поля 30"},
    };
    for (const Refusal& refusal : cases) {
        Sections sections = testing::write_sections(one_pass_frame());
        // The untouched sections must decode first; otherwise a broken writer could produce an
        // error that passes for the effect of the mutation. Each case writes its sections anew, so
        // no damage carries over.
        ASSERT_EQ(decode_error(testing::envelope(sections)), "decoded") << refusal.name;
        refusal.mutate(sections);
        EXPECT_EQ(decode_error(testing::envelope(sections)), refusal.text) << refusal.name;
    }
}

TEST(Frame, TheEnvelopeIsCheckedBeforeAnySection) {
    const auto body = testing::write_frame(one_pass_frame());
    // The mark is five bytes long. Four of them are refused as a foreign body, while all five with
    // nothing after them count as a truncated one.
    EXPECT_EQ(decode_error({'Q', 'N', 'C', 'F'}), "не пачка QNCF1");
    EXPECT_EQ(decode_error({'Q', 'N', 'C', 'F', '1'}), "пачка: обрыв");
    auto wrong = body;
    wrong[4] = '2';
    EXPECT_EQ(decode_error(wrong), "не пачка QNCF1");
    EXPECT_EQ(decode_error({body.begin(), body.end() - 1}), "пачка: обрыв");
    // A section length that runs to 2^32 − 1 bytes.
    auto huge = body;
    // Bytes 5 to 8 are the first section length. Added to the offset 9 in 32 bits, 2^32 − 1 would
    // wrap to 8 and seem to fit into the body.
    std::fill_n(huge.begin() + 5, 4, 0xFF);
    EXPECT_EQ(decode_error(huge), "пачка: обрыв");
    auto longer = body;
    longer.insert(longer.end(), {9, 9, 9});
    EXPECT_EQ(decode_error(longer), "decoded") << "bytes after the images are ignored";
}

TEST(Frame, LimitsAndShortSectionsThatAreAccepted) {
    FrameDesc zero;
    // 16384 is the largest side accepted, one below the refused 16385, and a frame without
    // segments is valid: its meta is the 11 header words alone.
    zero.w = 16384;
    zero.h = 16384;
    auto frame = decode_frame(testing::write_frame(zero));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_TRUE(frame->segs.empty());
    EXPECT_EQ(testing::write_sections(zero).meta.size(), 11u);

    FrameDesc pop;
    // A zero is allowed in two places here: as the width of a pop, which unlike a push needs no
    // target size, and as out_w of a pass.
    pop.segs = {SegDesc{.kind = SegKind::Pop, .w = 0}, SegDesc{.passes = {PassDesc{.kind = 20, .out_w = 0, .out_h = 16384}}}};
    frame = decode_frame(testing::write_frame(pop));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->segs[1].passes[0].out_h, 16384u);

    // 47 meta bytes are 11 words; 179 uni bytes are 44 floats.
    const Sections sections = testing::write_sections(FrameDesc{.segs = {SegDesc{.passes = {PassDesc{.kind = 20, .uni = {7}}}}}});
    auto meta = testing::le_bytes(sections.meta);
    auto uni = testing::le_bytes(sections.uni);
    // Three stray bytes never complete a four-byte word, so the decoder has to drop them: 176 + 3
    // uni bytes still give the 44 floats of one pass.
    meta.insert(meta.end(), {1, 2, 3});
    uni.insert(uni.end(), {1, 2, 3});
    ASSERT_EQ(uni.size(), 179u);
    frame = decode_frame(testing::envelope(meta, uni, {}, {}));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->segs[0].passes[0].uni[0], 7.0f);
    std::vector<std::uint8_t> short_meta = testing::le_bytes(std::span(sections.meta).first(11));
    // 43 bytes hold only 10 whole words, fields 0 to 9, so the segment count at field 10 is the
    // first one missing.
    short_meta.pop_back();
    EXPECT_EQ(decode_error(testing::envelope(short_meta, {}, {}, {})), "meta: нет поля 10");
    ASSERT_EQ(testing::le_bytes(testing::write_sections(FrameDesc{}).meta).size() + 3, 47u);
    auto eleven = testing::le_bytes(testing::write_sections(FrameDesc{}).meta);
    eleven.insert(eleven.end(), {0, 0, 0});
    EXPECT_TRUE(decode_frame(testing::envelope(eleven, {}, {}, {})));
}

TEST(Frame, PrecisionWordCarriesTheLinearFlag) {
    // Bit 4, worth 16, is the linear flag, and the rest of the word selects the precision: 17 = 16
    // + 1 is Full and linear. Unknown values fall back to Half. The 33 shows that the rest is
    // compared whole: its low four bits alone would read as 1, Full.
    const std::tuple<std::uint32_t, Precision, bool> cases[] = {
        {0, Precision::Half, false},  {1, Precision::Full, false},  {2, Precision::Code8, false},
        {3, Precision::Half, false},  {17, Precision::Full, true},  {16, Precision::Half, true},
        {18, Precision::Code8, true}, {33, Precision::Half, false},
    };
    for (const auto& [word, precision, linear] : cases) {
        Sections sections = testing::write_sections(FrameDesc{});
        // Word 3 of meta is overwritten directly, which allows values a description would not
        // produce from its own fields.
        sections.meta[3] = word;
        auto frame = decode_frame(testing::envelope(sections));
        ASSERT_TRUE(frame) << word;
        EXPECT_EQ(frame->precision, precision) << word;
        EXPECT_EQ(frame->linear, linear) << word;
    }
}

TEST(Frame, SectionCursorsRunAcrossSegments) {
    FrameDesc desc;
    desc.segs = {
        SegDesc{.passes = {PassDesc{.kind = 25, .image = {1, 1, 1, 1, 2, 2, 2, 2}, .image_w = 2, .image_h = 1},
                           PassDesc{.kind = 20, .image_w = 5, .image_h = 0}}},
        SegDesc{.kind = SegKind::Push, .w = 2, .h = 2,
                .passes = {PassDesc{.kind = 25, .image = {3, 3, 3, 3}, .image_w = 1, .image_h = 1}}},
        SegDesc{.passes = {PassDesc{.kind = 25, .image = {4, 4, 4, 4}, .image_w = 1, .image_h = 1}}},
    };
    // The images section is one run of 8 + 4 + 4 bytes. The second segment has to read from byte 8
    // and the third from byte 12; a cursor restarted at each segment would return the ones of the
    // first image again.
    auto frame = decode_frame(testing::write_frame(desc));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->segs[0].passes[0].image, (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_FALSE(frame->segs[0].passes[1].image.has_value()) << "5 × 0 takes nothing";
    EXPECT_EQ(frame->segs[1].passes[0].image, (std::vector<std::uint8_t>{3, 3, 3, 3}));
    EXPECT_EQ(frame->segs[2].passes[0].image, (std::vector<std::uint8_t>{4, 4, 4, 4}));
}

// Holds one of each segment kind, with values the writer has to adjust: too many uniforms, a table
// that ends inside a row, and background components that are fractional or out of range. The pop's
// out value returns as src_handle in the segment after it, and that pass also has an image, which
// must be dropped.
FrameDesc rich_frame() {
    FrameDesc desc;
    desc.w = 6;
    desc.h = 4;
    desc.frame = 12;
    desc.depth = Depth::Bits16;
    desc.linear = true;
    desc.bg = std::array<double, 4>{12.4, 300, -5, 128.5};
    std::vector<float> uni(50);
    for (std::size_t i = 0; i < uni.size(); ++i) uni[i] = 0.5f * static_cast<float>(i);
    std::vector<float> table(40);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 8.0f;
    desc.segs = {
        SegDesc{.kind = SegKind::Push, .w = 3, .h = 2, .clear = std::array<double, 4>{255, 0, 0, 255}},
        SegDesc{.passes = {PassDesc{.kind = 24, .uni = uni, .table = table, .in_slot = 1, .out_slot = 2},
                           PassDesc{.kind = 25, .uni = {11, 1}, .image = {9, 8, 7, 6, 5, 4, 3, 2}, .image_w = 1,
                                    .image_h = 2, .aux_slot = 2, .out_w = 3, .out_h = 2, .img_slot = 1}}},
        SegDesc{.kind = SegKind::Pop, .out = 0x4000'0007},
        SegDesc{.passes = {PassDesc{.kind = 25, .image = {1, 2, 3, 4}, .image_w = 1, .image_h = 1, .src_handle = 0x4000'0007}}},
        SegDesc{.kind = SegKind::Snap, .out = 9},
        SegDesc{.kind = SegKind::Free, .out = 9},
    };
    return desc;
}

// Covers what rich_frame leaves out: precision 2, which decodes as Code8, the alpha flag, and a
// pass that reads a handle and has neither table nor image.
FrameDesc code8_frame() {
    FrameDesc desc;
    desc.w = 2;
    desc.h = 2;
    desc.precision = 2;
    desc.alpha = true;
    desc.segs = {SegDesc{.passes = {PassDesc{.kind = 26, .uni = {1, 0, 1, 0, 1, 0, 1, 0}, .src_handle = 5}}}};
    return desc;
}

TEST(Frame, WriterAndReaderAgreeFieldForField) {
    for (const FrameDesc& desc : {rich_frame(), code8_frame(), one_pass_frame(), FrameDesc{}}) {
        auto frame = decode_frame(testing::write_frame(desc));
        ASSERT_TRUE(frame) << frame.error();
        // Both sides start from the same description, one through the bytes and the decoder, the
        // other straight through frame_model. Comparing indented JSON makes a mismatch show the
        // field by name.
        EXPECT_EQ(testing::frame_json(*frame).dump(1), testing::frame_json(testing::frame_model(desc)).dump(1));
    }
    auto frame = decode_frame(testing::write_frame(rich_frame()));
    ASSERT_TRUE(frame);
    // 12.4 rounds to 12, 300 and −5 clamp to 255 and 0, and the tie 128.5 goes up to 129, where
    // rounding to even would give 128.
    EXPECT_EQ(frame->bg, (std::array<float, 4>{12, 255, 0, 129})) << "rounded and clamped";
    EXPECT_EQ(frame->segs[1].passes[0].table.size(), 66u) << "padded to whole rows";
    // uni holds i / 2, so index 43, the last of the 44 kept from 50 values, is 21.5.
    EXPECT_EQ(frame->segs[1].passes[0].uni[43], 21.5f) << "cut to 44";
    EXPECT_FALSE(frame->segs[3].passes[0].image) << "a pass that names a source carries no image";
}

// The golden fixtures: each body beside the frame it decodes to. Run with
// QN_WRITE_FIXTURES=1 to write them again from the descriptions here.
TEST(Frame, GoldenFixturesDecodeToTheirJson) {
    const std::filesystem::path dir = std::filesystem::path(QN_SOURCE_DIR) / "tests/qn-render/fixtures";
    const std::pair<const char*, FrameDesc> fixtures[] = {
        {"empty", FrameDesc{}}, {"one-pass", one_pass_frame()}, {"groups-linear", rich_frame()}, {"code8", code8_frame()}};
    // Only the presence of the variable counts: setting it to 0 also rewrites the fixtures.
    const bool write = std::getenv("QN_WRITE_FIXTURES") != nullptr;
    for (const auto& [name, desc] : fixtures) {
        const auto body = testing::write_frame(desc);
        const auto json = testing::frame_json(testing::frame_model(desc)).dump(1) + "\n";
        const auto qncf = dir / (std::string(name) + ".qncf");
        const auto json_path = dir / (std::string(name) + ".json");
        // Writing comes before reading, so a run that rewrites the fixtures still checks what it
        // has just stored. The streams do not create directories; the fixture folder must exist.
        if (write) {
            std::ofstream(qncf, std::ios::binary).write(reinterpret_cast<const char*>(body.data()),
                                                        static_cast<std::streamsize>(body.size()));
            std::ofstream(json_path) << json;
        }
        std::ifstream in(qncf, std::ios::binary);
        // A file that cannot be opened reads as empty, so a missing fixture fails the comparison
        // below instead of being skipped.
        const std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(in), {}};
        std::ifstream json_in(json_path);
        const std::string stored_json{std::istreambuf_iterator<char>(json_in), {}};
        // Checks the writer against the stored bytes; the decode after it uses the stored bytes as
        // well, so a changed writer and a changed decoder fail separately.
        EXPECT_EQ(stored, body) << name << ": the writer no longer writes the fixture";
        auto frame = decode_frame(stored);
        ASSERT_TRUE(frame) << name << ": " << frame.error();
        // The newline matches the one added when the JSON file was written.
        EXPECT_EQ(testing::frame_json(*frame).dump(1) + "\n", stored_json) << name;
    }
}

}  // namespace
}  // namespace qn::render
