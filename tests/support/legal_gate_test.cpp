// The consent gate and the summary the interface sees.
#include "support/legal_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace {

using qn::support::Acceptance;
using qn::support::LegalFile;

using Published = std::optional<std::optional<std::string>>;  // outer none: no entry

// Builds a state about one document. The two levels of published differ: an outer none leaves
// versions without an entry, while an inner none stores an entry with no version, as a fetch does
// for an unusable one.
LegalFile with(const char* doc, std::optional<std::string> accepted, Published published) {
    LegalFile s;
    if (accepted) s.accepted[doc] = Acceptance{*accepted, "", "ru", "t"};
    if (published) s.versions[doc] = *published;
    return s;
}

// Licence and offer must reach the floor 1.1 whatever is published, so offer 1.0 fails against
// 0.9; privacy and the consents have no floor. Above that, the accepted version may not be lower
// than the published one, and 1.1 counts as lower than 1.1.0. An unreadable published version is
// met only by the same text: privacy x.y passes against x.y, but offer x.y fails on the floor. A
// blank published version counts as none.
TEST(LegalIsCurrent, AcceptedNotBelowTheFloorOrThePublishedVersion) {
    const struct {
        const char* doc;
        std::optional<std::string> accepted;
        Published published;
        bool current;
    } cases[] = {
        {"license", std::nullopt, std::nullopt, false},
        {"license", "1.1", std::optional<std::string>("1.0"), true},
        {"license", "1.0", std::nullopt, false},
        {"offer", "1.0", std::optional<std::string>("0.9"), false},
        {"offer", "1.1", std::optional<std::string>("1.2"), false},
        {"offer", "1.1", std::optional<std::string>("1.1.0"), false},
        {"offer", "1.1", std::optional<std::string>(), true},
        {"offer", "1.1", std::optional<std::string>("x.y"), false},
        {"offer", "x.y", std::optional<std::string>("x.y"), false},
        {"privacy", "0.3", std::optional<std::string>(), true},
        {"privacy", "0.3", std::nullopt, true},
        {"privacy", "x.y", std::optional<std::string>("x.y"), true},
        {"privacy", "1.1", std::optional<std::string>("x.y"), false},
        {"privacy", "0.1", std::optional<std::string>(" "), true},
        {"consent_telemetry", "1.1", std::optional<std::string>("2"), false},
        {"consent_mailing", "0.1", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // In a failure message "-" means no entry and "null" an entry without a version, so the
        // two cases can be told apart.
        EXPECT_EQ(qn::support::legal_is_current(with(c.doc, c.accepted, c.published), c.doc), c.current)
            << c.doc << " accepted " << c.accepted.value_or("-") << " published "
            << (c.published ? c.published->value_or("null") : "-");
    }
}

// Pins the exact text, including key order. With nothing accepted both licence and offer are
// needed, but the transitional provisions are not, as they concern someone who accepted an earlier
// licence. An unset crash_anon is reported as true.
TEST(LegalSummary, TheEmptyState) {
    EXPECT_EQ(qn::base::json::write(qn::support::legal_summary_json(qn::support::legal_summary(LegalFile{}))),
              R"({"accepted":{},"models":{},"versions":{},"urls":{},"embedded":"1.1","pending":0,)"
              R"("needs_license":true,"needs_offer":true,"license_before":false,"needs_transitional":false,)"
              R"("stale":[],"reask":[],"crash_anon":true})");
}

// Each case starts from an empty state, which build changes. license_before is true once any
// licence version was accepted, even the current one. needs_transitional holds only for an
// outdated licence without accepted provisions: true at 1.0, false at 1.1 or with no licence at
// all.
TEST(LegalSummary, DerivedFacts) {
    const auto accept = [](LegalFile& s, const char* doc, const char* version) {
        s.accepted[doc] = Acceptance{version, "", "ru", "t"};
    };
    const struct {
        const char* why;
        std::function<void(LegalFile&)> build;
        bool needs_license, license_before, needs_transitional, needs_offer;
        std::vector<std::string> stale, reask;
        bool crash_anon;
    } cases[] = {
        {"licence at 1.0", [&](LegalFile& s) { accept(s, "license", "1.0"); }, true, true, true, true, {}, {}, true},
        {"licence at 1.0 with the transitional provisions",
         [&](LegalFile& s) {
             accept(s, "license", "1.0");
             accept(s, "transitional", "0.1");
         },
         true, true, false, true, {}, {}, true},
        {"licence and offer current, crash reports off",
         [&](LegalFile& s) {
             accept(s, "license", "1.1");
             accept(s, "offer", "1.2");
             // Accepted 1.2 is above the published 1.0, and being ahead is as good as being equal.
             s.versions["offer"] = "1.0";
             s.crash_anon = false;
         },
         false, true, false, false, {}, {}, false},
        {"telemetry stale, never asked",
         [&](LegalFile& s) {
             accept(s, "consent_telemetry", "1.1");
             s.versions["consent_telemetry"] = "2";
         },
         true, false, false, true, {"consent_telemetry"}, {"consent_telemetry"}, true},
        {"telemetry stale, asked about that version",
         [&](LegalFile& s) {
             accept(s, "consent_telemetry", "1.1");
             s.versions["consent_telemetry"] = "2";
             // The consent stays stale, but the question about version 2 has been put already, so
             // it is not asked again until another version is published.
             s.asked["consent_telemetry"] = "2";
         },
         true, false, false, true, {"consent_telemetry"}, {}, true},
        {"both stale in their order, mailing asked about another version",
         [&](LegalFile& s) {
             accept(s, "consent_mailing", "1.0");
             accept(s, "consent_telemetry", "1.0");
             s.versions["consent_mailing"] = "1.5";
             s.versions["consent_telemetry"] = "x";
             // Mailing was asked about 1.4 while 1.5 is published, so it is asked again; telemetry
             // was asked about the very "x" that is published, so it is not. Both are stale,
             // listed telemetry first although the map sorts mailing first.
             s.asked["consent_mailing"] = "1.4";
             s.asked["consent_telemetry"] = "x";
         },
         true, false, false, true, {"consent_telemetry", "consent_mailing"}, {"consent_mailing"}, true},
        {"mailing with nothing published is never stale",
         [&](LegalFile& s) { accept(s, "consent_mailing", "0.1"); }, true, false, false, true, {}, {}, true},
        {"a stale document that is no consent is not listed",
         [&](LegalFile& s) {
             accept(s, "privacy", "1.0");
             // Privacy at 1.0 is behind 2, yet stale and reask cover the two consents alone.
             s.versions["privacy"] = "2";
         },
         true, false, false, true, {}, {}, true},
    };
    for (const auto& c : cases) {
        LegalFile state;
        c.build(state);
        // Three blank records: pending counts the queue whatever the records hold, and their
        // presence must not change the other facts.
        state.queue.resize(3);
        const auto s = qn::support::legal_summary(state);
        EXPECT_EQ(s.needs_license, c.needs_license) << c.why;
        EXPECT_EQ(s.license_before, c.license_before) << c.why;
        EXPECT_EQ(s.needs_transitional, c.needs_transitional) << c.why;
        EXPECT_EQ(s.needs_offer, c.needs_offer) << c.why;
        EXPECT_EQ(s.stale, c.stale) << c.why;
        EXPECT_EQ(s.reask, c.reask) << c.why;
        EXPECT_EQ(s.crash_anon, c.crash_anon) << c.why;
        EXPECT_EQ(s.pending, 3u) << c.why;
        EXPECT_EQ(s.accepted, state.accepted) << c.why;
        EXPECT_EQ(s.versions, state.versions) << c.why;
    }
}

TEST(LegalSummary, WritesTheMapsAsStored) {
    LegalFile s;
    s.accepted["offer"] = Acceptance{"1.1", "d", "ru", "t"};
    s.models["m"] = "t2";
    // A document published without a usable version must come out as null, not vanish. The maps
    // are written sorted by name, so offer precedes privacy although it was added later.
    s.versions["privacy"] = std::nullopt;
    s.versions["offer"] = "1.1";
    s.urls["offer"] = "/o";
    // Neither asked nor versions_at has a place in the summary; the expected text shows that
    // setting them adds nothing to the output.
    s.asked["consent_mailing"] = "1";
    s.versions_at = "t3";
    EXPECT_EQ(qn::base::json::write(qn::support::legal_summary_json(qn::support::legal_summary(s))),
              R"({"accepted":{"offer":{"version":"1.1","ui_text_sha256":"d","lang":"ru","at":"t"}},"models":{"m":"t2"},)"
              R"("versions":{"offer":"1.1","privacy":null},"urls":{"offer":"/o"},"embedded":"1.1","pending":0,)"
              R"("needs_license":true,"needs_offer":false,"license_before":false,"needs_transitional":false,)"
              R"("stale":[],"reask":[],"crash_anon":true})");
}

}  // namespace
