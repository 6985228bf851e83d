#pragma once

#include "install/CFileSwap.h"
#include "install/CSetupManager.h"
#include "install/CZipHelper.h"
#include "install/WindowsPathLimits.h"
#include "install/win/CWinSystem.h"

#include <memory>

// Installs and removes the suite on Windows: the "Win/" packages unpacked in-process into a
// staging folder beside the install folder (default C:/<Brand>) and swapped in with receipts in
// %ProgramData%/vxsetup/<brand key> (CInstalledState, CFileSwap), the install log, document types, the graphics preference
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
    QString ReceiptFolder() const override;
    bool InstallsMidiDriver() const override;
    QString DesktopFolder() const;
    // The brand's folder in the common Start menu.
    QString StartMenuBrandFolder() const;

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
    // A folder so deep that the deepest path the packages may hold would pass the 259 characters
    // that the installed programs' own calls take (this installer's take longer ones).
    QString InstallFolderRefusal() const override;
    static constexpr int MaxPathLength = WindowsMaxPathLength;
    // The deepest path below the install folder that a Windows package may hold; the publisher's
    // check holds the packages to it.
    static constexpr int PackagedPathBudget = WindowsPackagedPathBudget;
    QString LocalFileRefusal(const QString &folder, const QString &file) const override;

public slots:
    void MakeDir(const QString &path) override;
    void RemoveDir(const QString &path) override;
    bool MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void CleanPrevious() override;
    void InstallDrivers() override;
    void CreateTempDir() override;
    void RemoveTempDir() override;
    void FinishInstall(bool success) override;
    void StartInstall(bool consoleMode) override;
    void Uninstall(bool consoleMode) override;

protected:
    QString PrepareInstallLock(bool makeFolder) override;
    bool CopyPackage(const QString &from, const QString &to) override;
    QStringList PackagesOf(int app) const override;
    CUnpackWorker::Job UnpackJob(const QString &archive) const override;
    bool PlaceUnpacked(const QString &archive, const QString &error) override;
    QString PlacingRoot(const QString &archive) const override;
    // The driver installers are started from this run's own unpacked copy.
    bool FetchedEveryTime(const QString &fileName) const override;

private:
    void QueueWindowsPackages();
    QString SpellingOnDisk(const QString &windowsPath) const;
    QString NameOnDisk(const QString &folder, const QString &name) const;
    void RefuseInstallFolder(const QString &problem);
    // The folder made, or taken as it is, for the elevated installer to trust; the problem, or empty.
    QString SecureFolder(const QString &windowsPath, CWinSystem::AccessKind kind);
    QString MakeClosedFolder(const QString &windowsPath, CWinSystem::AccessKind kind);
    QString ApplyAccessList(const QString &path, CWinSystem::AccessKind kind);
    // %ProgramData%/vxsetup as the lock, the receipts and the high-water marks need it: also one
    // that another user made first is taken over; the problem, or empty.
    QString SecureStateFolder();
    // Moves every entry below folder/relative that is not the installer's own (a link, another
    // user's, one that others may change) into a set-aside folder made on first need (*aside),
    // at the same relative path; the problem, or empty.
    QString SetAsideUntrusted(const QString &folder, const QString &relative, QString *aside);
    void RegisterFileType(CWinSystem::RootKey root, const QString &dirSlash, int type, int iconIndex);
    void UnregisterFileType(CWinSystem::RootKey root, int type);
    void RunDriverInstallers();
    bool ReadInstallerArguments(const QString &path);
    // The arguments the server's list gives an installer (by its file name); empty: none.
    QString InstallerArguments(const QString &installer) const;
    QString SuiteVersion() const;
    void SetGpuPreference(const QString &program);
    quint32 InstalledKiB() const;
    void SaveShortcutNames();
    // An uninstallation without the server's brand file: every application with a receipt is
    // chosen under the shortcut name its installation recorded.
    void ChooseInstalledApps();
    // The machine's shared program data folder, as a Windows path.
    QString ProgramDataFolder() const;
    // This run's staging folder beside the install folder (m_stageDir); false when it cannot be made.
    bool MakeStagingFolder();
    // Where an item is unpacked or staged before its swap: its own folder in the staging folder.
    QString StagedTree(const QString &fileName) const;
    // Moves a staged tree into the install folder with its receipt; the problem, or empty.
    QString SwapIn(const QString &fileName, const QString &tree);
    QString ProgramsInTheWay(const CReceipt &incoming);
    // Names the programs and asks the user to close them: true for Retry.
    bool AskToClose(const QString &fileName, const QStringList &programs);
    CFileSwap::InUse MoveAsideInUse(const QString &path, const QString &aside, QString *error);
    QStringList NamedHolders(const QString &package, const QStringList &files);
    // The programs the Restart Manager names as holding any of the files; *error says why it
    // could not be asked.
    QStringList ProgramsHolding(const QStringList &paths, QString *error) const;
    static QString CloseRequest(const QStringList &programs);
    // Undoes a swap that failed or was interrupted; false when that failed too.
    bool UndoSwap(const CInstalledState::Swap &swap);
    // What killed runs left beside the install folder: their swaps are finished or undone, then
    // their staging folders go (only while the install folder's lock is held).
    void RemoveLeftovers();
    QString StagingFolderDistrust(const QString &windowsPath) const;
    bool RecoverSwapsIn(const QString &stagingFolder);
    // The cleaning of an installation made before receipts: by names and suffixes, once.
    void CleanWithoutReceipts();
    // An uninstallation with receipts: what they list, then the files the installer wrote itself.
    void RemoveInstalledPackages();
    void MoveOwnProgramAside();
    // None of the application's packages is installed any more (they were removed, or never had
    // a receipt): its shortcut and document type go with it.
    bool AppRemoved(int app) const;
    // Replaces a file that the installer writes itself (the version file).
    bool ReplaceFile(const QString &from, const QString &to);
    void RemoveFile(const QString &windowsPath);
    bool RemoveTree(const QString &path);
    CWinSystem::PathFacts Inspect(const QString &path) const;
    QString PrivateInstallerDir() const;
    void RemoveShortcut(const QString &name);

    std::unique_ptr<CWinSystem> m_system;
    QString m_stageDir;  // this run's staging folder, a path of the machine the program runs on
    QStringList m_keptUntilRestart;  // files in it that Windows deletes at its next start
    bool m_keepVersionsInUse = false;  // the user chose Cancel: what programs hold stays, this run
    QHash<QString, QString> m_installerArguments;  // by installer file name, from the server's list
    bool m_argumentsQueued = false;  // this run fetches the list
};

// The Windows system of this build: the real one on Windows, else the stand-in rooted at
// VXSETUP_WINDOWS_ROOT.
std::unique_ptr<CWinSystem> CreateWinSystem();
