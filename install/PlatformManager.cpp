#include "install/PlatformManager.h"

#include "install/unix/CLinuxSetupManager.h"
#include "install/unix/CMacSetupManager.h"

#include <QtGlobal>

CSetupManager *CreatePlatformManager()
{
#ifdef Q_OS_MACOS
    return new CMacSetupManager;
#else
    // The macOS installation works in the user's own folders only, so it can be tried (and is
    // tested) on this system too.
    if (qEnvironmentVariable("VXSETUP_PLATFORM") == "macos")
        return new CMacSetupManager;
    return new CLinuxSetupManager;
#endif
}
