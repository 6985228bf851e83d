#pragma once

#include "install/unix/CUnixSetupManager.h"

// Installs and removes the suite on macOS with the installing user's own rights (no password,
// no sudo): application bundles in a folder of the user's (default Documents/<Brand>), each
// given its Info.plist, the brand file and the brand's icon and renamed to the brand's name,
// Finder aliases on the desktop, and the install log in the user's Library (StateFolder). It
// never runs as root for a user (RootRefusal). Only programs and folders of this system are used
// (sh, mv, cp, chmod, chgrp, osascript, launchctl), so the same run can be tried on Linux inside
// $HOME (VXSETUP_PLATFORM=macos).
class CMacSetupManager : public CUnixSetupManager
{
    Q_OBJECT

public:
    CMacSetupManager();

    // Why this process may not run the installation: started as root for another user (through
    // sudo, or with another user's HOME), it would leave root's files in that user's home.
    // Empty when it may.
    static QString RootRefusal();
    // What the installer keeps of an installation, outside the folders macOS guards (Documents,
    // Desktop): ~/Library/Application Support/vxsetup/<brand key>, with the install log.
    static QString StateFolder();
    static QString InstallLogPath();
    // Why macOS keeps this run out of the install folder or the desktop ("Operation not
    // permitted" there, privacy protection), naming the folder and where to allow it; empty
    // when both can be entered.
    QString PrivacyRefusal() const;
    QString RunLogFolder() const override;
    // "<brand key>.<display name>" in lower case with only letters, digits, "-" and "."
    // ("oem.myshow2").
    static QString BundleIdentifier(int app);
    // The bundle's file name for a display name: "/" cannot stand in a file name, the Finder
    // shows ":" as "/".
    static QString BundleName(const QString &displayName);

    // Copies a file into an existing folder with the user's rights.
    bool CopyFile(const QString &source, const QString &folder);
    bool WriteInfoPlist(int app, const QString &path);
    bool WriteCleanupScript(const QString &path) override;
    bool WritePostInstallScript(const QString &path) override;
    // Empty when the install folder can be used: an absolute path, not "/", a folder if it exists.
    QString InstallFolderProblem() const override;
    void RemoveStaleStaging() override;
    // The macOS installation is the user's, and so are its receipts: in
    // "~/Library/Application Support/vxsetup/<brand key>".
    QString ReceiptFolder() const override;

public slots:
    void MakeDir(const QString &path) override;
    void RemoveDir(const QString &path) override;
    bool MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void RemoveTempDir() override;
    void FinishInstall(bool ok) override;
    void StartInstall(bool consoleMode) override;
    void Uninstall(bool consoleMode) override;
    void CleanPrevious() override;

protected:
    bool ScriptsRunAsAdmin() const override;
    // The install folder's lock lies in the state area, not beside the install folder.
    QString PrepareInstallLock(bool makeFolder) override;
    bool ChecksBundlePrograms(const QString &archive, QHash<QString, QString> *programs) const override;
    QStringList PackagesOf(int app) const override;
    bool StandsUnderItsName(const CReceipt &receipt) const override;

private:
    // Ends the run before anything is touched when macOS keeps it out of a folder it needs.
    bool FoldersAllowed();
    bool PrepareInstallFolder();
    void QueueMacPackages();
    void CompleteBundles();
    void MakeAliases();
    QString MakeAlias(const QString &name);
    void CopyBundleFiles(const QString &bundle, const QString &iconFile);
    bool PlacedThisRun(const QString &package) const;
    void RelistBundles();
};
