#include "install/PlatformManager.h"

#include "install/unix/CLinuxSetupManager.h"

CSetupManager *CreatePlatformManager()
{
    return new CLinuxSetupManager;
}
