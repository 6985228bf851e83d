#pragma once

#include "download/CDownloadManager.h"
#include "download/CSizeProbe.h"
#include "install/CHighWaterMark.h"
#include "install/CInstalledState.h"
#include "install/CRunLog.h"
#include "install/CRunReport.h"
#include "install/CInstallLock.h"
#include "install/CRunTally.h"
#include "install/CUnpackWorker.h"
#include "install/LocalOverride.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// Brand names derived from the selected brand by the manager's constructor.
extern QString g_brandKey;       // "solvane"
extern QString g_brandName;      // "Solvane": display name, publisher, default folder name
extern QString g_brandCfgFile;   // "solvane.cfg"
extern QString g_setupBaseName;  // "setup_win_solvane": the installed setup program's name

// Turns the install choices into an installation: queues the packages, fetches them one after
// another (one repeat on failure), unpacks each archive and places the other items in the
// install directory, writes the local version file and reports progress and the closing text.
// While archives are unpacked (on worker threads where the platform manager offers an unpack
// job; as many at once as it allows) the next items download; the next download waits only
// while an archive waits for a free worker. Results are applied in queue order. The platform
// managers fill in the virtual operations.
class CSetupManager : public QObject
{
    Q_OBJECT

public:
    // How the last run ended; the unattended run turns it into the exit code.
    // RestartRequired: everything succeeded, and Windows must restart to finish it.
    enum RunResult { NotRun, Succeeded, MissingFiles, Failed, InvalidPassword, AnotherRun, RestartRequired };

    CSetupManager();
    ~CSetupManager() override;

    void SetInstallDir(const QString &path);
    QString GetInstallDirName() const;
    QString GetInstallDirParent() const;
    void BeginDownloads();
    void DownloadItem(const QString &url);
    void EndWithMessage(const QString &text, RunResult result = Succeeded);
    bool WriteLocalVersions(const QString &path);
    // The application's packages all arrived and were unpacked in this run.
    bool AppInstalled(int app) const;
    bool ItemInstalled(const QString &fileName) const;
    // Where a path of the installation lies on the machine the program runs on: itself, except
    // for the Windows manager on its stand-in system.
    virtual QString HostPath(const QString &path) const;
    // Cancels the run, for a user who asked to (Previous, Close, Escape): the transfer in
    // progress is dropped at once, and nothing more is fetched, unpacked or placed. The run then
    // ends as failed ("Failed", done()): at once, or, while an archive is being unpacked (that
    // cannot be cut short: UnpackRunning() tells), as soon as that unpack is over. Outside the
    // download stage (before it, and in the closing steps, which end with done() by themselves)
    // and for a run already cancelling, it does nothing.
    void RequestStop();
    // An item is being unpacked or placed: on the worker thread, here for a manager without an
    // unpack job (the window's events are handled meanwhile), or by a command in the background.
    bool UnpackRunning() const;
    // Where this platform keeps the run logs ("/var/log/vxsetup" as root on Linux); empty: none.
    virtual QString RunLogFolder() const;
    // The last run's items for the report, in queue order, and the version of each application
    // installed after it.
    QVector<CRunReport::Item> ItemRecords() const;
    QMap<QString, QString> InstalledVersions() const;
    // Why a local file (already open) that would stand in for a download, or its folder, is not
    // to be trusted beyond the checks every platform makes; empty when nothing speaks against it.
    virtual QString LocalFileRefusal(const QString &folder, const QString &file) const;
    // Why the chosen install folder cannot take the packages at all, told at the folder page
    // before anything is touched; empty when nothing speaks against it.
    virtual QString InstallFolderRefusal() const;
    LocalFileCheck LocalFileChecker() const;
    // For a run that is ended at once (an interruption): asks a running unpack to stop and waits
    // at most waitMs for it; true once none runs. A placing in progress is still recorded when
    // it ends, but nothing of the run goes on after this.
    virtual bool StopUnpacking(int waitMs);
    // Why a run was refused while another one works in the same install folder.
    QString AnotherRunText() const;
    // Why the last run failed or is incomplete, in one line for the run report; empty when it
    // succeeded or none ran.
    QString EndReason() const;
    // The platform installs the virtual MIDI port driver (only Windows has it).
    virtual bool InstallsMidiDriver() const;
    // The highest serial of a signed manifest an installation of this brand took on this
    // channel (g_channel), from any server address, by a key not revoked: the high-water mark
    // beside the receipts, or without one, on the stable channel, the serials older installers
    // kept in the install log (those up to a day past the clock); -1: none.
    qint64 AcceptedSerial(const QSet<QByteArray> &revoked) const;
    const CHighWaterMark &HighWaterMark() const { return m_highWaterMark; }
    // Reads the high-water mark (at start-up, after LoadInstallLog).
    void LoadHighWaterMark();
    // Why the high-water mark cannot be trusted (it is there but unreadable or damaged); empty
    // when it can. A run must not take any manifest then.
    QString HighWaterMarkProblem() const { return m_markProblem; }
    // Where the mark lies as the program's own system sees it; empty where there are no receipts.
    QString HighWaterMarkPath() const;
    // The mark's text after this run, with the manifest's serial and key list; empty when the
    // run verifies nothing or the mark stays as it is.
    QByteArray HighWaterMarkToWrite() const;
    // Writes the mark of this run with this process's own rights (for platforms whose receipts
    // are written by the program itself), replaced by one rename so that a killed run leaves the
    // old mark or the new one; a failure is listed among the missing.
    void SaveHighWaterMarkAsThisProcess();
    // What the install log keeps after this run: the serials read, the one of this server
    // raised to its manifest's when this run verifies.
    QMap<QString, qint64> SerialsToKeep() const;
    // Reads the receipts and checks every entry they list, each file's digest included; the
    // differences are listed ("Kestrel.zip: Kestrel has changed"). False when there are no
    // receipts to check.
    bool VerifyInstallation(QStringList *differences);
    // Where this platform keeps the installation's receipts; empty: it keeps none.
    virtual QString ReceiptFolder() const;
    // The application is installed at the server's version as its receipts tell, and every
    // entry its packages placed stands as placed (the wizard shows it up to date).
    bool AppUpToDate(int app) const;
    // The application's packages are fetched and placed again even if they are up to date.
    void ForceApp(int app);

    int m_index;
    bool m_consoleMode;
    bool m_repairOnly;  // a repair: only items whose installed entries differ are fetched
    QStringList m_forced;  // file names fetched and placed whatever their receipts say
    bool m_retried;
    QWidget *m_ownerWidget;  // not owned: the wizard, parent of the dialogs a manager opens
    QString m_previousDir;
    QMap<QString, qint64> m_acceptedSerials;  // by server base URL, read with the install log
    CHighWaterMark m_highWaterMark;
    QString m_markProblem;
    QString m_installDir;
    QString m_tempDir;  // private to this run, made fresh by CreateTempDir; empty while there is none
    QStringList m_queue;
    QStringList m_missing;   // items that could not be fetched or installed, and failed steps
    QStringList m_installed; // file names of the items installed in this run, in queue order
    QStringList m_upToDate;  // of them, those that were already installed as the server has them
    QStringList m_removed;   // packages an uninstallation removed
    CInstalledState m_installation;  // what the receipts say is installed
    QString m_lastProblem;   // the last problem this run reported
    bool m_restartRequired = false;  // a step of this run is finished only by a restart
    CDownloadManager m_downloader;
    RunResult m_result;
    bool m_downloadStage;  // from the first item's download to the start of the closing steps
    bool m_stopRequested;
    CRunTally m_tally;
    CSizeProbe m_sizeProbe;
    CUnpackWorker m_unpacker;

signals:
    void show();
    void hide();
    void done();
    void message(QString str);

private slots:
    void OnDownloadFinished();
    void OnDownloadCanceled();
    void OnBytesReceived(qint64 bytesReceived, qint64 bytesTotal);
    void OnSizeKnown(int item, qint64 bytes);
    void OnUnpacked(int item, const QString &archive, const QString &error);

public slots:
    virtual bool Uncompress(const QString &archive);
    virtual void MakeDir(const QString &path);
    virtual void RemoveDir(const QString &path);
    virtual bool MovePath(const QString &from, const QString &to);
    virtual void LoadInstallLog();
    virtual void SaveInstallLog();
    virtual void CleanPrevious();
    virtual void RunPostInstall();
    virtual void InstallDrivers();
    virtual void CreateTempDir();
    virtual void RemoveTempDir();
    virtual void FinishInstall(bool success);
    virtual void StartInstall(bool consoleMode);
    virtual void Uninstall(bool consoleMode);

protected:
    // Takes the install folder's lock for this run (makeFolder: the folder is made first when
    // missing). A run already working there ends this one before anything is touched.
    bool LockInstallFolder(bool makeFolder);
    // Makes what the lock needs and returns the lock file's path, empty when that failed.
    virtual QString PrepareInstallLock(bool makeFolder);
    // Copies a fetched file that is not an archive into the install directory, replacing what
    // is there, readable by every user.
    virtual bool CopyPackage(const QString &from, const QString &to);
    // The file names of an application's packages; all of them make it installed.
    virtual QStringList PackagesOf(int app) const;
    // The part of unpacking an archive that may run on the worker thread (it returns an error
    // text, empty on success), and the part that follows on this thread with that result.
    // Without a job (the default) Uncompress does the whole of it here.
    virtual CUnpackWorker::Job UnpackJob(const QString &archive) const;
    virtual bool PlaceUnpacked(const QString &archive, const QString &error);
    // Places the unpacked item `index` of the queue: here with PlaceUnpacked by default. A
    // manager that runs the placing in the background instead (the next transfers go on
    // meanwhile) reports its end, from the event loop, with PlacedInBackground.
    virtual void StartPlacing(int index, const QString &archive, const QString &error);
    void PlacedInBackground(int index, bool installed);
    // A problem worth a line on standard error and in the run log (the closing text lists the
    // item itself).
    void ReportProblem(const QString &text);
    // The same for an item of the queue (by its file name), whose reason the report gives.
    void ItemProblem(const QString &name, const QString &reason);
    QString ClosingText() const;
    QString MissingList() const;
    // The run in progress (or the last one) removes the installation.
    bool UninstallRun() const;
    // A package fetched even when its receipt says it is up to date (one whose content the run
    // needs for itself, such as a driver installer); none by default.
    virtual bool FetchedEveryTime(const QString &fileName) const;
    // Whether what the receipt lists stands under the names this run gives it (a bundle named by
    // the brand); a package that does not is placed again. Yes by default.
    virtual bool StandsUnderItsName(const CReceipt &receipt) const;
    // Where an archive's entries are placed: the install folder, unless the platform places a
    // package elsewhere.
    virtual QString PlacingRoot(const QString &archive) const;
    // "<parent>/.VxSetupStage-<tag>-": staging folders of this install folder begin so; the tag
    // tells the install folders of one parent apart.
    QString StagePrefix() const;
    // Glob patterns of the staging folders in the install folder's parent that a run removes
    // once it holds the lock: this folder's, and those of older installers, whose names carry no
    // tag.
    QStringList StaleStagingPatterns() const;
    // Reads the receipts (finishing or undoing an interrupted swap does not change them); those
    // that cannot be read are reported, and their packages count as not installed.
    void LoadReceipts();
    // The receipt a package placed in this run gets: where it came from and what it brought.
    CReceipt NewReceipt(const QString &package, const QString &root) const;

private:
    // A fetched item (file empty when it could not be fetched) whose turn has not come yet.
    struct FetchedItem
    {
        enum State { Ready, AwaitingWorker, Unpacking, Unpacked };
        int index = -1;
        QString file;
        State state = Ready;
        CUnpackWorker::Job job;  // while AwaitingWorker
        QString error;           // once Unpacked
    };

    bool FetchedFormAccepted(const QString &file);
    void ItemFetched(const QString &file);
    void StartWaitingUnpacks();
    void ApplyFinishedItems();
    void ApplyItem(const FetchedItem &item);
    void ItemApplied(int index, bool installed);
    bool ArchiveAwaitsWorker() const;
    void Continue();
    bool InstallFetchedFile(const QString &file);
    void Record(int index, bool installed);
    void Advance();
    void StopRun();
    void EndDownloads(bool success);
    void ShowItemLine();
    bool TallyShown() const;
    void ShowTally();
    void ScheduleDownload(const QString &url);
    void SizesFromManifest();
    QString DownloadFailureText() const;
    bool NothingInstalled() const;
    bool SkipIfUpToDate(const QString &url);
    void KeepInstalled(const QString &name, const QString &state);
    void AskIfChanged(const QString &url);
    QString KeptText(const QString &name) const;
    QString KeptList() const;

    void LogRunStart() const;

    QList<FetchedItem> m_fetched;  // in queue order
    bool m_downloadHeld;  // the next download waits until an archive gets a worker
    bool m_installingItem;  // an item is being applied: here, or its placing in the background
    bool m_endingNow;       // StopUnpacking was called
    QHash<QString, QString> m_itemReasons;  // by file name: why an item is missing
    QHash<QString, qint64> m_itemBytes;     // by file name: the size of what arrived
    // By file name: the server's ETag and Last-Modified of what arrived.
    QHash<QString, QPair<QByteArray, QByteArray>> m_itemValidators;
    bool m_uninstalled;                     // the last run was an uninstallation
    CInstallLock m_installLock;  // held from the start of a run to its closing text
};

// "Kestrel" for ".../Kestrel.zip", "Vesper_Data" for ".../Vesper_Data.zip": the file name up to
// its first dot.
QString PackageBaseName(const QString &pathOrUrl);
