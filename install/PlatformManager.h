#pragma once

class CSetupManager;

// The installation manager of the platform this program was built for; the caller owns it.
CSetupManager *CreatePlatformManager();
