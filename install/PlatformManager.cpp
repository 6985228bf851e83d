#include "install/PlatformManager.h"

#include "install/win/CWinSetupManager.h"
#ifndef Q_OS_WIN
#include "install/unix/CLinuxSetupManager.h"
#endif

#include <QDir>

namespace {
QString ChosenPlatform()
{
    return qEnvironmentVariable("VXSETUP_PLATFORM");
}
}  // namespace

CSetupManager *CreatePlatformManager()
{
#ifdef Q_OS_WIN
    return new CWinSetupManager(CreateWinSystem());
#else
    if (ChosenPlatform() == "windows")
        return new CWinSetupManager(CreateWinSystem());
    return new CLinuxSetupManager;
#endif
}

QString PlatformProblem()
{
#ifdef Q_OS_WIN
    return QString();
#else
    const QString platform = ChosenPlatform();
    if (platform.isEmpty() || platform == "linux")
        return QString();
    if (platform != "windows")
        return "VXSETUP_PLATFORM is \"" + platform + "\"; it may be \"windows\" or \"linux\"";
    const QString root = qEnvironmentVariable("VXSETUP_WINDOWS_ROOT");
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        return "VXSETUP_PLATFORM=windows needs VXSETUP_WINDOWS_ROOT, the absolute path of a folder that stands in for Windows";
    return QString();
#endif
}
