#pragma once
// The one lane of the writes of the main document (kestrix.json and its
// split form, the mirror pulled over it, its conflict copies): each runs
// after the ones called before it, so the last save called is the one left
// on disk. Shut-down waits, bounded, for what is queued there.
#include "base/serial_lane.h"

namespace qn::app {

base::SerialLane& document_lane();

}  // namespace qn::app
