#pragma once

// The longest plain path Windows takes, without its terminating zero (MAX_PATH - 1): what a
// program that does not use the long forms can open, the installed programs among them.
constexpr int WindowsMaxPathLength = 259;

// The deepest path below the install folder that a Windows package may hold. The packages are
// fetched only after the folder is chosen, so the folder page keeps the folder short enough for
// this budget, and the publisher's check refuses a package that passes it.
constexpr int WindowsPackagedPathBudget = 100;
