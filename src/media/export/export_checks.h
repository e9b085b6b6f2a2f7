#pragma once
// What an export refuses before it runs anything: a blend mode the encoder
// does not know, and effect texts that name a filter which loads code or
// reads or writes files or addresses of its own. The texts come unchanged
// from a stored document, which may come from someone else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"

namespace qn::media {

// The encoder's blend-filter mode names a clip may carry.
bool is_known_blend(std::string_view blend);

// The first filter of `effect` that is not among the allowed ones or sets a
// file option, read as the graph parser reads it (quotes and escapes looked
// through); an unclosed quote, label or trailing escape is refused with the
// text from there on.
std::optional<std::string> refused_filter_in(std::string_view effect);

// "Неизвестный режим наложения «{mode}»" or "Эффект клипа {n} использует
// недопустимый фильтр «{filter}»" (n counts from 1; an adjustment layer
// counts on after the clips), for the first fault in list order.
base::Result<void> check_export_effects(const std::vector<ExportClip>& clips, const std::vector<ExportAdjust>& adjust);

}  // namespace qn::media
