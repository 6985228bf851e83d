#include "install/PlatformManager.h"

#include "install/win/CWinSetupManager.h"
#ifndef Q_OS_WIN
#include "install/unix/CLinuxSetupManager.h"
#include "install/unix/CMacSetupManager.h"
#endif

#include <QDir>

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
namespace {
QString ChosenPlatform()
{
    return qEnvironmentVariable("VXSETUP_PLATFORM");
}
}  // namespace
#endif

// The Windows and macOS installations can be tried (and are tested) on this system too: the
// Windows one on its stand-in system, the macOS one in the user's own folders.
CSetupManager *CreatePlatformManager()
{
#if defined(Q_OS_WIN)
    return new CWinSetupManager(CreateWinSystem());
#elif defined(Q_OS_MACOS)
    return new CMacSetupManager;
#else
    if (ChosenPlatform() == "windows")
        return new CWinSetupManager(CreateWinSystem());
    if (ChosenPlatform() == "macos")
        return new CMacSetupManager;
    return new CLinuxSetupManager;
#endif
}

QString PlatformRefusal()
{
#if defined(Q_OS_MACOS)
    return CMacSetupManager::RootRefusal();
#elif !defined(Q_OS_WIN)
    if (ChosenPlatform() == "macos")
        return CMacSetupManager::RootRefusal();
#endif
    return QString();
}

QString PlatformProblem()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QString();
#else
    const QString platform = ChosenPlatform();
    if (platform.isEmpty() || platform == "linux" || platform == "macos")
        return QString();
    if (platform != "windows")
        return "VXSETUP_PLATFORM is \"" + platform + "\"; it may be \"windows\", \"macos\" or \"linux\"";
    const QString root = qEnvironmentVariable("VXSETUP_WINDOWS_ROOT");
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        return "VXSETUP_PLATFORM=windows needs VXSETUP_WINDOWS_ROOT, the absolute path of a folder that stands in for Windows";
    return QString();
#endif
}
