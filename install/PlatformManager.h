#pragma once

class CSetupManager;

// The installation manager of the platform this program was built for (on Linux,
// VXSETUP_PLATFORM=macos selects the macOS manager); the caller owns it.
CSetupManager *CreatePlatformManager();
