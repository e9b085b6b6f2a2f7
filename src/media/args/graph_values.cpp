/*
 * Turns labels and paths from an export's records into text the encoder reads as intended. A
 * wanted image label is kept only if it is plain and misses the reserved names listed here;
 * otherwise a numbered one replaces it. Effect texts are then rewritten from the resulting pairs
 * in a single scan. Paths take a separate route and share only the character tests with the
 * labels.
 */
#include "media/args/graph_values.h"

#include <algorithm>
#include <array>

namespace qn::media {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The stems of the labels the export graph makes itself, each followed by a
// number, and its whole-word labels.
constexpr std::array<std::string_view, 60> own_stems = {
    "a",    "adj",  "adjf", "adjk",  "adjm", "adjmm", "adjo", "adjp",  "adju",  "ar",   "bacc", "bbg",
    "bcur", "bmix", "bmixa", "bpl",  "bpla", "bplc",  "bplm", "bplp",  "bund",  "fxa",  "fxb",  "fximg",
    "mkA",  "mkB",  "mkK",  "mkM",   "mkO",  "mkS",   "o",    "opk",   "pc",    "pg",   "pre",  "prec",
    "rm",   "rmc",  "rs",   "tma",   "tmbg", "tmc",   "tmcbg", "tmk",  "tmm",   "tmp",  "tmpl", "tms",
    "tmu",  "tmv",  "trk",  "trka",  "trkb", "v",     "vm",   "vs",    "c",     "s",    "i",    "k"};
constexpr std::array<std::string_view, 16> own_words = {"a",    "aln",  "aout", "at",   "c",    "gpal", "i",    "k",
                                                        "s",    "tier", "u",    "vcat", "vfit", "vfps", "vgif", "vtag"};

bool plain(std::string_view label) {
    if (label.empty() || label.size() > 64 || !is_letter(label.front())) return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

// A label is taken when it is a whole reserved word, or when its leading letters are a listed stem
// and a digit follows directly. "rmc3" is taken and so is "pc1x", as nothing after the first digit
// is looked at; "rmc_3" and "logo2" are free.
bool taken_by_graph(std::string_view label) {
    if (std::find(own_words.begin(), own_words.end(), label) != own_words.end()) return true;
    const auto stem_end = std::find_if_not(label.begin(), label.end(), is_letter) - label.begin();
    if (stem_end == static_cast<std::ptrdiff_t>(label.size()) || !is_digit(label[stem_end])) return false;
    const std::string_view stem = label.substr(0, stem_end);
    return std::find(own_stems.begin(), own_stems.end(), stem) != own_stems.end();
}

// What the encoder reads as a protocol name before ":".
bool is_scheme_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

// "fximg" is itself a listed stem, so a record asking for "fximg7" cannot keep it and clash with
// the name generated for input 7.
std::string image_graph_label(std::string_view wanted, std::size_t k) {
    if (plain(wanted) && !taken_by_graph(wanted)) return std::string(wanted);
    return "fximg" + std::to_string(k);
}

std::string with_graph_labels(std::string effect, const LabelNames& names) {
    if (std::all_of(names.begin(), names.end(), [](const auto& n) { return n.first == n.second; })) return effect;
    // One pass, so that a new name is never renamed again by a later entry.
    std::string out;
    out.reserve(effect.size());
    for (std::size_t at = 0; at < effect.size();) {
        // The order of the tests matters: once the name has matched in full, the position after it
        // is at most the text's size, so the last compare cannot throw.
        const auto renamed = std::find_if(names.begin(), names.end(), [&](const auto& n) {
            return n.first != n.second && effect.compare(at, 1, "[") == 0 &&
                   effect.compare(at + 1, n.first.size(), n.first) == 0 &&
                   effect.compare(at + 1 + n.first.size(), 1, "]") == 0;
        });
        if (renamed == names.end()) {
            out.push_back(effect[at++]);
            continue;
        }
        out += "[" + renamed->second + "]";
        at += renamed->first.size() + 2;
    }
    return out;
}

// Not repeatable: a second call would prefix "file:" again, so pass the raw path once. "C:/a.mp4"
// becomes "file:C:/a.mp4", while "/tmp/a:b" stays, because "/" ends the scheme before the colon.
std::string encoder_path(std::string_view path) {
    const auto scheme = std::find_if_not(path.begin(), path.end(), is_scheme_char) - path.begin();
    // A leading "-" is stdin or stdout alone, and an option where a path is
    // the last argument.
    const bool protocol = (scheme > 0 && static_cast<std::size_t>(scheme) < path.size() && path[scheme] == ':') ||
                          path.starts_with("subfile,") || path.starts_with('-');
    return protocol ? "file:" + std::string(path) : std::string(path);
}

}  // namespace qn::media
