#pragma once

#include "install/CSetupManager.h"
#include "install/CZipHelper.h"
#include "install/win/CWinSystem.h"

#include <memory>

// Installs and removes the suite on Windows: the "Win/" packages unpacked in-process into the
// install folder (default C:/<Brand>), the install log, document types, the graphics preference
// and the uninstall entry in the registry, desktop shortcuts through the shell, the
// installed copy of the setup program and the driver installers, started elevated when their
// signature verifies. Nothing goes through a link or junction in the install folder, and a
// folder that is one, or that another user owns, is refused. Every system call goes through a CWinSystem: the real one on Windows, a
// stand-in below VXSETUP_WINDOWS_ROOT elsewhere. Registry and shortcut failures are debug lines.
class CWinSetupManager : public CSetupManager
{
    Q_OBJECT

public:
    // Takes ownership of the system layer.
    explicit CWinSetupManager(std::unique_ptr<CWinSystem> system);
    ~CWinSetupManager() override;

    QString HostPath(const QString &windowsPath) const override;
    QString RunLogFolder() const override;
    bool InstallsMidiDriver() const override;
    QString DesktopFolder() const;

    void RemoveLooseFiles(const QString &dir);
    void InstallMidi();
    bool RegGet(CWinSystem::RootKey root, const QString &key, const QString &name, QString &out);
    void RegSet(CWinSystem::RootKey root, const QString &key, const QString &name, const QString &text);
    void RegDelete(CWinSystem::RootKey root, const QString &key);
    void RegisterInstallation();
    void UnregisterInstallation();
    void CreateDesktopShortcuts();
    void CreateShortcut(const QString &target, const QString &folder, const QString &name, int iconIndex);
    // The copy unpacked into the run's private folder is checked, started and waited for; false
    // (with the reason on standard error) when it was not started.
    bool RunElevated(const QString &program, const QString &parameters);
    // The brand's icon among the executables' icon groups; -1 when none.
    static int BrandIconIndex();
    // Why the install folder must not be used (a link or junction, a folder of another user),
    // or an empty string.
    QString InstallFolderProblem() const;
    QString LocalFileRefusal(const QString &folder, const QString &file) const override;

public slots:
    void MakeDir(const QString &path) override;
    void RemoveDir(const QString &path) override;
    bool MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void CleanPrevious() override;
    void InstallDrivers() override;
    void FinishInstall(bool success) override;
    void StartInstall(bool consoleMode) override;
    void Uninstall(bool consoleMode) override;

protected:
    bool CopyPackage(const QString &from, const QString &to) override;
    QStringList PackagesOf(int app) const override;
    CUnpackWorker::Job UnpackJob(const QString &archive) const override;
    bool PlaceUnpacked(const QString &archive, const QString &error) override;

private:
    void QueueWindowsPackages();
    void RegisterFileType(CWinSystem::RootKey root, const QString &dirSlash, int type, int iconIndex);
    void UnregisterFileType(CWinSystem::RootKey root, int type);
    void RunDriverInstallers();
    void RenameSetupProgram();
    void RemoveFile(const QString &windowsPath);
    bool RemoveTree(const QString &path);
    CWinSystem::PathFacts Inspect(const QString &path) const;
    QString PrivateInstallerDir() const;
    void RemoveShortcut(const QString &name);

    std::unique_ptr<CWinSystem> m_system;
};

// The Windows system of this build: the real one on Windows, else the stand-in rooted at
// VXSETUP_WINDOWS_ROOT.
std::unique_ptr<CWinSystem> CreateWinSystem();
