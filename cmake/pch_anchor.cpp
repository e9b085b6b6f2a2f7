// Gives the precompiled-header owners a translation unit to build.
