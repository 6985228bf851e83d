#pragma once

#include "install/unix/CUnixSetupManager.h"

#include <QPair>
#include <QVector>

// Installs and removes the suite on Linux with commands and generated scripts run through sudo:
// applications in one folder (default /usr/local/bin/<Brand>), runtime libraries in
// /usr/local/lib/Qt, a launcher, a menu entry and a /usr/bin link per application, udev rules
// and driver libraries, and the install log /usr/local/<Brand>.log. Everything it installs
// belongs to root and only root may change it.
class CLinuxSetupManager : public CUnixSetupManager
{
    Q_OBJECT

public:
    CLinuxSetupManager();

    static QString InstallLogPath();
    QString RunLogFolder() const override;
    // "/var/lib/vxsetup/<brand key>": root's, readable by all.
    QString ReceiptFolder() const override;

    bool WriteCleanupScript(const QString &path) override;
    bool WritePostInstallScript(const QString &path) override;
    bool WriteDriversScript(const QString &path);
    bool WriteUdevRules();
    bool WriteLauncher(const QString &path, const QString &programName);
    bool WriteDesktopEntry(int app);
    // Empty when root may work in the install folder: no other user can change the way to it.
    QString InstallFolderProblem() const override;
    bool IsOurInstallation() const;
    // The install folder's marker: ".vxsetup-<brand key>".
    static QString MarkerName();

public slots:
    void MakeDir(const QString &path) override;
    void RemoveDir(const QString &path) override;
    bool MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void SaveHighWaterMark();
    void CleanPrevious() override;
    void InstallDrivers() override;
    void RemoveTempDir() override;
    void FinishInstall(bool ok) override;
    void StartInstall(bool consoleMode) override;
    void Uninstall(bool consoleMode) override;

protected:
    bool ScriptsRunAsAdmin() const override;
    bool CopyPackage(const QString &from, const QString &to) override;
    QString HandOverCommand(const QString &tree) const override;
    QString PlacingRoot(const QString &archive) const override;
    QString PlacingTree(const QString &archive) const override;
    QPair<QString, QString> RenameInStaging(const QString &archive) const override;
    void TakeOverPlanFiles(const QStringList &stagingFolders) override;
    QStringList PackagesOf(int app) const override;
    QString PrepareInstallLock(bool makeFolder) override;
    void RemoveStaleStaging() override;

private:
    AdminAccess ObtainAdminRights(bool consoleMode);
    void EndWithoutRights(AdminAccess access);
    bool PrepareInstallFolder();
    void QueueLinuxPackages();
    bool WriteLaunchersAndEntries();
    void PlaceGatheredItems();
    // One root step's commands that install the receipts of the gathered items.
    QStringList GatheredReceiptCommands();

    // Small items (icons, the brand file, the firmware list) as fetched and where they go: all
    // placed by one root step once the downloads are over.
    QVector<QPair<QString, QString>> m_itemsToPlace;
};
