#pragma once
// libvips is started once for the whole process, whichever picture code
// needs it first.
namespace qn::ai {

// False when libvips could not be started; no picture can be read then.
bool vips_ready();

}  // namespace qn::ai
