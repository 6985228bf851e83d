#pragma once

// The program runs elevated from wherever it was downloaded to (a Downloads folder that any
// program of the user can write to): no DLL is ever looked for beside it or in the current
// folder, only in System32. Called first thing in main; the libraries that are not KnownDLLs
// are delay-loaded (see CMakeLists.txt), so they too are loaded after this.
void RestrictDllSearch();
// "file version 1.0.0.0" from the program's version resource (read through VERSION.dll, one of
// the delay-loaded libraries); empty when it cannot be read.
const char *ProgramFileVersion();
