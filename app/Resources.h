#pragma once

// The embedded pictures and the translation table live in the static library; the program and
// the tests call this once so that the linker keeps them.
void InitResources();
