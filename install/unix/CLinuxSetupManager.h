#pragma once

#include "install/unix/CUnixSetupManager.h"

// Installs and removes the suite on Linux with commands and generated scripts run through sudo:
// applications in one folder (default /usr/local/bin/<Brand>), runtime libraries in
// /usr/local/lib/Qt, a launcher, a menu entry and a /usr/bin link per application, udev rules
// and driver libraries, and the install log /usr/local/<Brand>.log.
class CLinuxSetupManager : public CUnixSetupManager
{
    Q_OBJECT

public:
    CLinuxSetupManager();

    static QString InstallLogPath();

    void WriteCleanupScript(const QString &path);
    void WritePostInstallScript(const QString &path);
    void WriteDriversScript(const QString &path);
    void WriteUdevRules();
    void WriteLauncher(const QString &path, const QString &programName);
    void WriteDesktopEntry(int app);

public slots:
    void MakeDir(const QString &path) override;
    void RemoveDir(const QString &path) override;
    void MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void CleanPrevious() override;
    void RunPostInstall() override;
    void InstallDrivers() override;
    void RemoveTempDir() override;
    void FinishInstall(bool ok) override;
    void StartInstall(bool consoleMode) override;
    void Uninstall() override;

protected:
    void CopyPackage(const QString &from, const QString &to) override;

private:
    bool ObtainAdminRights(bool consoleMode);
    void QueueLinuxPackages();
};
