/*
 * Turns the preferences into indented JSON text and back, and ties both directions to their file
 * in the store folder. Reading goes from text to an ordered tree and then through two member
 * tables, which say for each key whether it must be present and which reader takes its value. A
 * fault in the nested move fails the whole read. Writing walks the same members by hand, so a new
 * member needs both a table row and a line in the writer.
 */
#include "fb/store/prefs.h"

#include <array>

#include "fb/store/load_record.h"
#include "fb/store/record_io.h"
#include "fb/store/store_files.h"

namespace qn::fb {

using store_io::Member;
using store_io::Node;
using store_io::PrettyOut;
using store_io::put;

namespace {

base::Result<std::vector<std::string>> text_list(const Node& node) {
    return store_io::read_list<std::string>(node, store_io::text);
}

// Row order is also the position in the array form. Only `to` is required, so `["/a"]` reads as a
// move with nothing left and zero counts, while an explicit null in any row is refused.
constexpr std::array<Member<MoveState>, 4> kMoveState{{
    {"to", true, put<&MoveState::to, &store_io::text>},
    {"left", false, put<&MoveState::left, &text_list>},
    {"moved", false, put<&MoveState::moved, &store_io::u32>},
    {"started_at", false, put<&MoveState::started_at, &store_io::i64>},
}};

base::Result<std::optional<MoveState>> opt_move(const Node& node) {
    // The writer puts null when no move is under way, so null has to read back as none.
    if (node.is_null()) return std::optional<MoveState>();
    auto move = store_io::read_record(node, kMoveState, "struct MoveState");
    if (!move) return std::unexpected(move.error());
    return std::optional<MoveState>(std::move(*move));
}

// With nothing required, `{}` and `[]` both read as preferences with all none.
constexpr std::array<Member<Prefs>, 4> kPrefs{{
    {"files_dir", false, put<&Prefs::files_dir, &store_io::opt_text>},
    {"moving", false, put<&Prefs::moving, &opt_move>},
    {"off_at", false, put<&Prefs::off_at, &store_io::opt_i64>},
    {"notice_at", false, put<&Prefs::notice_at, &store_io::opt_i64>},
}};

}  // namespace

base::Result<Prefs> prefs_from_text(std::string_view text) {
    auto node = store_io::parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    return store_io::read_record(*node, kPrefs, "struct Prefs");
}

std::string prefs_text(const Prefs& prefs) {
    std::string out;
    PrettyOut w(out);
    w.open('{');
    w.member("files_dir", prefs.files_dir);
    w.key("moving");
    if (!prefs.moving) {
        w.write(nullptr);
    } else {
        const MoveState& move = *prefs.moving;
        w.open('{');
        w.member("to", move.to);
        w.key("left");
        w.open('[');
        for (const std::string& key : move.left) {
            w.element();
            w.write(key);
        }
        w.close(']');
        w.member("moved", move.moved);
        w.member("started_at", move.started_at);
        w.close('}');
    }
    w.member("off_at", prefs.off_at);
    w.member("notice_at", prefs.notice_at);
    w.close('}');
    return out;
}

base::Result<Prefs> load_prefs(const std::filesystem::path& folder) {
    return load_store_record<Prefs>(folder, kPrefsFileName, prefs_from_text);
}

base::Result<void> save_prefs(const std::filesystem::path& folder, const Prefs& prefs) {
    return write_store_file(folder, kPrefsFileName, prefs_text(prefs));
}

}  // namespace qn::fb
