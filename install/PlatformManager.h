#pragma once

#include <QString>

class CSetupManager;

// The installation manager of the platform this program was built for; the caller owns it.
// A Linux build runs the Windows manager on its stand-in system when VXSETUP_PLATFORM is
// "windows" (VXSETUP_WINDOWS_ROOT names the folder that stands in for Windows), and the macOS
// manager in the user's own folders when it is "macos".
CSetupManager *CreatePlatformManager();

// Why the program may not start at all, before it writes anything (not even the records the
// command line asks for); empty when it may.
QString PlatformRefusal();

// Empty when CreatePlatformManager can serve the environment's choice; otherwise why not.
QString PlatformProblem();
