#pragma once
// The processors this process may run on.
namespace qn::base {

// The processors of the process's affinity mask, which its children inherit
// and the encoder counts for its own thread choice; the system's count when
// the mask cannot be read; 0 when neither is known.
unsigned usable_processors();

}  // namespace qn::base
