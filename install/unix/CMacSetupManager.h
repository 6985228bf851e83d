#pragma once

#include "install/unix/CUnixSetupManager.h"

// Installs and removes the suite on macOS with the installing user's own rights (no password,
// no sudo): application bundles in a folder of the user's (default Documents/<Brand>), each
// given its Info.plist, the brand file and the brand's icon and renamed to the brand's name,
// Finder aliases on the desktop, and the install log Documents/<Brand>.log. Only programs and
// folders of this system are used (sh, mv, cp, chmod, chgrp, osascript), so the same run can
// be tried on Linux inside $HOME (VXSETUP_PLATFORM=macos).
class CMacSetupManager : public CUnixSetupManager
{
    Q_OBJECT

public:
    CMacSetupManager();

    static QString InstallLogPath();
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

protected:
    bool ScriptsRunAsAdmin() const override;
    bool ChecksBundlePrograms(const QString &archive, QHash<QString, QString> *programs) const override;
    QStringList PackagesOf(int app) const override;

private:
    bool PrepareInstallFolder();
    void QueueMacPackages();
    void CompleteBundles();
    void CopyBundleFiles(const QString &bundle, const QString &iconFile);
};
