/*
 * Looks up a pass's effect kind in a fixed table and answers its name and family. The table holds
 * no state, so a lookup gives the same row on every call.
 */
#include "fx/kinds.h"

namespace qn::render {

namespace {

constexpr FxFamily C = FxFamily::Colour;
constexpr FxFamily F = FxFamily::Family;
constexpr FxFamily X = FxFamily::Compute;

// Rows run in rising kind order with gaps at 9 to 19 and 35, so a kind is not an index here.
constexpr FxKind kinds[] = {
    {1, "color", C},     {2, "hue", C},        {3, "levels", C},   {4, "balance", C}, {5, "vibrance", C},
    {6, "tone", C},      {7, "vignette", C},   {8, "noise", C},    {20, "copy", F},   {21, "fir", F},
    {22, "down2", F},    {23, "up", F},        {24, "lut", F},     {25, "blend", F},  {26, "shift", F},
    {27, "geq", F},      {28, "displace", F},  {29, "pixsum", F},  {30, "pixfill", F}, {31, "dirmix", F},
    {32, "yuv", F},      {33, "key", F},       {34, "gen", F},     {36, "scan", F},   {37, "place", F},
    {38, "rotate", F},   {39, "conv", F},      {40, "iirrows", X}, {41, "iircols", X}, {42, "iirout", X},
    {43, "swsh", F},     {44, "swsv", F},      {45, "mblur", F},
};

}  // namespace

// A linear scan that answers a copy of the row.
std::optional<FxKind> fx_kind(std::uint32_t kind) {
    for (const FxKind& row : kinds) {
        if (row.kind == kind) return row;
    }
    return std::nullopt;
}

}  // namespace qn::render
