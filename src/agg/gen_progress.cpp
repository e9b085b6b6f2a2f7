/*
 * Writes the two progress events as JSON and hands them to the page's sink, if there is one.
 */
#include "agg/gen_progress.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qn::agg {

using base::json::Record;

Record agg_progress_value(const AggProgress& progress) {
    Record out = Record::object();
    out["key"] = progress.key;
    out["job"] = progress.job;
    out["phase"] = progress.phase;
    out["got"] = progress.got;
    out["total"] = progress.total;
    return out;
}

namespace {

// The double nearest to the float's own shortest text.
Record single_precision(float value) {
    // An empty Record is written as null, since JSON cannot express NaN or infinity.
    if (!std::isfinite(value)) return Record();
    // The last byte is held back for the terminator, which to_chars does not write and strtod
    // needs.
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return Record(static_cast<double>(value));
    *end = '\0';
    // Going through text gives the double nearest to 0.35; widening the float directly would carry
    // its rounding error into the JSON as extra digits.
    return Record(std::strtod(text, nullptr));
}

}  // namespace

Record gen_progress_value(const GenProgress& progress) {
    Record out = Record::object();
    out["phase"] = progress.phase;
    out["ratio"] = single_precision(progress.ratio);
    out["step"] = progress.step;
    out["steps"] = progress.steps;
    out["note"] = progress.note ? Record(*progress.note) : Record();
    return out;
}

void emit_agg_progress(const EventSink& app, const AggProgress& progress) {
    if (app) app(kAggProgressEvent, base::json::write(agg_progress_value(progress)));
}

void emit_gen_progress(const EventSink& app, const GenProgress& progress) {
    if (app) app(kGenProgressEvent, base::json::write(gen_progress_value(progress)));
}

}  // namespace qn::agg
