#pragma once

#include <QString>

class CSetupManager;

// The installation manager of the platform this program was built for; the caller owns it.
// A Linux build runs the Windows manager on its stand-in system when VXSETUP_PLATFORM is
// "windows" (VXSETUP_WINDOWS_ROOT names the folder that stands in for Windows), and the macOS
// manager in the user's own folders when it is "macos".
CSetupManager *CreatePlatformManager();

// Empty when CreatePlatformManager can serve the environment's choice; otherwise why not.
QString PlatformProblem();
