#include "install/CSetupManager.h"

#include "app/Terminal.h"
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "download/CDlProgressBarWnd.h"
#include "download/CKeyList.h"
#include "download/ManifestItems.h"
#include "install/CHighWaterMark.h"
#include "install/ItemCheck.h"
#include "install/LocalOverride.h"
#include "install/PausePoint.h"
#include "ui/Translation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

QString g_brandKey;
QString g_brandName;
QString g_brandCfgFile;
QString g_setupBaseName;

namespace {
QString FileNameOf(const QString &pathOrUrl)
{
    return pathOrUrl.mid(pathOrUrl.lastIndexOf('/') + 1);
}
}  // namespace

QString PackageBaseName(const QString &pathOrUrl)
{
    const QString name = FileNameOf(pathOrUrl);
    return name.left(name.indexOf('.'));
}

CSetupManager::CSetupManager()
    : m_index(-1),
      m_consoleMode(false),
      m_repairOnly(false),
      m_retried(false),
      m_ownerWidget(nullptr),
      m_result(NotRun),
      m_downloadStage(false),
      m_stopRequested(false),
      m_sizeProbe(&m_downloader.m_network),
      m_downloadHeld(false),
      m_installingItem(false),
      m_endingNow(false),
      m_uninstalled(false)
{
    g_brandKey = g_brandKeys[g_brandIndex];
    g_brandName = g_brandKey;
    g_brandCfgFile = g_brandKey + ".cfg";
    g_setupBaseName = g_brandTag;
    g_brandName[0] = g_brandName[0].toUpper();
    connect(&m_downloader, &CDownloadManager::finished, this, &CSetupManager::OnDownloadFinished);
    connect(&m_downloader, &CDownloadManager::canceled, this, &CSetupManager::OnDownloadCanceled);
    connect(&m_downloader, &CDownloadManager::received, this, &CSetupManager::OnBytesReceived);
    connect(&m_sizeProbe, &CSizeProbe::sizeKnown, this, &CSetupManager::OnSizeKnown);
    connect(&m_unpacker, &CUnpackWorker::finished, this, &CSetupManager::OnUnpacked);
}

CSetupManager::~CSetupManager() = default;

void CSetupManager::SetInstallDir(const QString &path)
{
    m_installDir = path;
}

QString CSetupManager::GetInstallDirName() const
{
    return m_installDir.mid(m_installDir.lastIndexOf('/') + 1);
}

QString CSetupManager::GetInstallDirParent() const
{
    const int slash = m_installDir.lastIndexOf('/');
    return slash < 0 ? m_installDir : m_installDir.left(slash);
}

void CSetupManager::StartInstall(bool consoleMode)
{
    m_index = 0;
    m_consoleMode = consoleMode;
    m_result = NotRun;
    m_restartRequired = false;
    m_stopRequested = false;
    m_queue.clear();
    m_missing.clear();  // before the first step, which may report a failure of its own
    m_installed.clear();
    m_upToDate.clear();
    m_lastProblem.clear();
    m_itemReasons.clear();
    m_itemBytes.clear();
    m_itemValidators.clear();
    m_uninstalled = false;
    m_fetched.clear();
    m_downloadHeld = false;
    LogRunStart();
    CleanPrevious();
    SaveInstallLog();
    CreateTempDir();
    m_downloader.m_targetDir = m_tempDir.endsWith('/') ? m_tempDir : m_tempDir + "/";
    if (g_installSoftware) {
        if (!g_corvinToolOnly)
            m_queue << g_serverBaseUrl + "Common.zip";
        m_queue << g_serverBaseUrl + "Firmwares.zip" << g_serverBaseUrl + "Firmwares.ini"
                << g_serverBaseUrl + "OEM/" + g_brandKey + "/" + g_brandCfgFile;
    }
    if (g_installManuals)
        m_queue << g_serverBaseUrl + "Manuals.zip";
    if (g_installProfiles)
        m_queue << g_serverBaseUrl + "Profiles.zip";
}

void CSetupManager::LogRunStart() const
{
    QStringList chosen;
    for (const AppInfo &app : g_apps)
        if (!app.selectedName.isEmpty())
            chosen << app.key;
    if (!g_corvinToolSelected.isEmpty())
        chosen << "device configuration tool";
    if (g_installManuals)
        chosen << "manuals";
    if (g_installProfiles)
        chosen << "profiles";
    if (g_installDrivers)
        chosen << "drivers";
    g_runLog.Write(QString("Installation into %1%2: %3")
                       .arg(m_installDir, m_consoleMode ? " (unattended)" : "", chosen.join(", ")));
}

void CSetupManager::BeginDownloads()
{
    if (m_tempDir.isEmpty()) {
        EndWithMessage(GetTranslation(738), Failed);  // nowhere private to download to
        return;
    }
    // A custom run with nothing chosen has nothing to fetch: it is done at once.
    if (m_queue.isEmpty()) {
        FinishInstall(true);
        return;
    }
    m_downloadStage = true;
    m_tally.Start(m_queue.size());
    for (int i = 0; i < m_queue.size(); ++i)
        if (m_queue[i].endsWith(".zip"))
            m_tally.SetArchive(i);
    // The signed manifest tells every size; without it the server is asked ahead.
    if (Verifying())
        SizesFromManifest();
    else if (TallyShown())
        m_sizeProbe.Start(m_queue);
    DownloadItem(m_queue.first());
}

QString CSetupManager::LocalFileRefusal(const QString &, const QString &) const
{
    return QString();
}

QString CSetupManager::InstallFolderRefusal() const
{
    return QString();
}

LocalFileCheck CSetupManager::LocalFileChecker() const
{
    return [this](const QString &folder, const QString &file) { return LocalFileRefusal(folder, file); };
}

void CSetupManager::RequestStop()
{
    if (!m_downloadStage || m_stopRequested)
        return;
    m_stopRequested = true;
    m_sizeProbe.Abort();
    StopRun();
}

bool CSetupManager::UnpackRunning() const
{
    return m_unpacker.Running() || m_installingItem;
}

bool CSetupManager::StopUnpacking(int waitMs)
{
    m_endingNow = true;
    m_unpacker.RequestStop();
    return m_unpacker.Wait(waitMs);
}

QString CSetupManager::AnotherRunText() const
{
    return QString("another installation of %1 into %2 is running").arg(g_brandName, m_installDir);
}

bool CSetupManager::LockInstallFolder(bool makeFolder)
{
    const QString lockFile = PrepareInstallLock(makeFolder);
    const CInstallLock::Outcome outcome =
        lockFile.isEmpty() ? CInstallLock::Unusable : m_installLock.Acquire(lockFile);
    if (outcome == CInstallLock::Acquired)
        return true;
    if (outcome == CInstallLock::HeldByAnother) {
        ReportProblem(AnotherRunText());
        EndWithMessage(GetTranslation(738) + "\n\n" + AnotherRunText(), AnotherRun);
    } else {
        const QString problem = "the lock file in " + m_installDir + " cannot be made or locked";
        ReportProblem("The install folder cannot be used: " + problem);
        EndWithMessage(GetTranslation(738) + "\n\nThe install folder cannot be used: " + problem, Failed);
    }
    return false;
}

// A lock file the installing user may make beside the install folder, outside what the
// installation lists and cleans: ".vxsetup-<folder name>.lock" in its parent (the Windows
// stand-in's root, the macOS user's own folder).
QString CSetupManager::PrepareInstallLock(bool makeFolder)
{
    const QString folder = HostPath(m_installDir);
    if (makeFolder)
        QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir())
        return QString();
    const QString path = QFileInfo(folder).path() + "/.vxsetup-" + QFileInfo(folder).fileName() + ".lock";
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    return path;
}

bool CSetupManager::InstallsMidiDriver() const
{
    return false;
}

qint64 CSetupManager::AcceptedSerial(const QSet<QByteArray> &revoked) const
{
    qint64 serial = m_highWaterMark.Floor(revoked);
    // The install log's serials tell no key: they count only for installations older than the
    // marks. Serials are seconds since 1970: one far past the clock came from a key that signed
    // it wrongly or was stolen, and counts for nothing.
    const qint64 latest = QDateTime::currentSecsSinceEpoch() + CManifest::SecondsPerDay;
    if (g_channel == "stable" && m_highWaterMark.IsEmpty())
        for (const qint64 logged : m_acceptedSerials)
            if (logged <= latest)
                serial = qMax(serial, logged);
    return serial;
}

QString CSetupManager::HighWaterMarkPath() const
{
    const QString folder = ReceiptFolder();
    return folder.isEmpty() ? QString() : folder + "." + CHighWaterMark::FileName(g_channel);
}

void CSetupManager::LoadHighWaterMark()
{
    const QString path = HighWaterMarkPath();
    m_markProblem = path.isEmpty() ? QString() : m_highWaterMark.Read(HostPath(path));
}

QByteArray CSetupManager::HighWaterMarkToWrite() const
{
    if (!Verifying())
        return QByteArray();
    CHighWaterMark mark = m_highWaterMark;
    mark.Take(g_manifest.KeyId(), g_manifest.Serial(), g_keyList.IsLoaded() ? g_keyList.Version() : -1,
              g_keyList.Revoked());
    return mark.Compose() == m_highWaterMark.Compose() ? QByteArray() : mark.Compose();
}

void CSetupManager::SaveHighWaterMarkAsThisProcess()
{
    const QByteArray text = HighWaterMarkToWrite();
    if (text.isEmpty())
        return;
    const QString path = HostPath(HighWaterMarkPath());
    QSaveFile file(path);
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) || !file.setPermissions(readable)
        || file.write(text) != text.size() || !file.commit())
        m_missing << "high-water mark " + HighWaterMarkPath();
}

QMap<QString, qint64> CSetupManager::SerialsToKeep() const
{
    QMap<QString, qint64> serials = m_acceptedSerials;
    if (Verifying())
        serials[g_serverBaseUrl] = qMax(m_acceptedSerials.value(g_serverBaseUrl, -1), g_manifest.Serial());
    return serials;
}

void CSetupManager::SizesFromManifest()
{
    for (int i = 0; i < m_queue.size(); ++i)
        if (const CManifest::Entry *entry = ListedEntry(m_queue[i]))
            m_tally.SetSizeIfUnknown(i, entry->size);
}

void CSetupManager::DownloadItem(const QString &url)
{
    m_tally.BeginItem(m_index);
    if (!ExpectListedContent(m_downloader, url)) {
        // Neither fetched nor taken from the working directory: nothing vouches for it.
        ItemProblem(FileNameOf(url), UnlistedReason());
        ItemFetched(QString());
        return;
    }
    if (SkipIfUpToDate(url))
        return;
    const QString local = TrustedLocalFile(FileNameOf(url), m_tempDir, LocalFileChecker(), ListedEntry(url));
    if (!local.isEmpty()) {
        // A package placed in the working directory is used instead of a download.
        m_tally.SetSize(m_index, QFileInfo(local).size());
        ItemFetched(FetchedFormAccepted(local) ? local : QString());
        return;
    }
    ShowTally();
    m_retried = false;
    emit message(GetTranslation(739) + " " + PackageBaseName(url));
    ScheduleDownload(url);
}

// A package the signed manifest lists with the digest its receipt names, and whose entries all
// stand as placed, is not fetched again; in a repair, any item whose entries all still have
// their digests is not.
bool CSetupManager::SkipIfUpToDate(const QString &url)
{
    const QString name = FileNameOf(url);
    const CReceipt *receipt = m_installation.ReceiptOf(name);
    const CManifest::Entry *entry = ListedEntry(url);
    QString why;
    bool unchanged = false;
    if (FetchedEveryTime(name) || m_forced.contains(name))
        unchanged = false;
    else if (m_repairOnly)
        unchanged = receipt && receipt->Differences().isEmpty();
    else
        unchanged = entry && name.endsWith(".zip")
                    && m_installation.UpToDate(name, PlacingRoot(name), entry->sha256, entry->size, &why)
                    && StandsUnderItsName(*receipt);
    if (!unchanged)
        return false;
    KeepInstalled(name, m_repairOnly ? "intact" : "up to date");
    return true;
}

// The current item stays as its receipt says it was placed: nothing is fetched or placed.
void CSetupManager::KeepInstalled(const QString &name, const QString &state)
{
    const CReceipt *receipt = m_installation.ReceiptOf(name);
    const QString version = receipt->m_version.isEmpty() ? QString() : " " + receipt->m_version;
    const QString text = PackageBaseName(name) + version + ": " + state;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    g_runLog.Write(text);
    emit message(text);
    m_upToDate << name;
    m_tally.SetSize(m_index, 0);
    m_tally.EndItem();
    Record(m_index, true);
    Advance();
}

// Without a signed manifest, a package whose receipt holds the server's validators and whose
// entries all stand as placed is asked for only if it changed since.
void CSetupManager::AskIfChanged(const QString &url)
{
    const QString name = FileNameOf(url);
    if (ListedEntry(url) || m_repairOnly || !name.endsWith(".zip") || FetchedEveryTime(name) || m_forced.contains(name))
        return;
    const QString source = url.startsWith(g_serverBaseUrl) ? url.mid(g_serverBaseUrl.size()) : url;
    const CReceipt *receipt = m_installation.AskableReceipt(name, PlacingRoot(name), source);
    if (receipt && StandsUnderItsName(*receipt))
        m_downloader.AskIfChanged(receipt->m_etag, receipt->m_lastModified);
}

bool CSetupManager::VerifyInstallation(QStringList *differences)
{
    LoadReceipts();
    for (const CReceipt &receipt : m_installation.Receipts())
        for (const QString &difference : receipt.Differences())
            *differences << receipt.m_package + ": " + difference;
    return m_installation.HasReceipts();
}

// The transfer starts on the next turn of the event loop, unless the run was cancelled meanwhile.
void CSetupManager::ScheduleDownload(const QString &url)
{
    m_downloader.m_file = url;
    AskIfChanged(url);
    PausePoint("download:" + FileNameOf(url));
    QTimer::singleShot(0, this, [this]() {
        if (!m_stopRequested)
            m_downloader.execute();
    });
}

bool CSetupManager::FetchedFormAccepted(const QString &file)
{
    const QString name = FileNameOf(file);
    QString reason;
    if (CheckItemForm(file, name, &reason))
        return true;
    ItemProblem(name, reason);
    return false;
}

void CSetupManager::OnDownloadFinished()
{
    const QString url = m_queue[m_index];
    const QString file = m_downloader.m_file;
    PausePoint("downloaded:" + FileNameOf(url));
    if (m_downloader.m_notModified && !m_stopRequested) {
        KeepInstalled(FileNameOf(url), "up to date");
        return;
    }
    bool accepted = false;
    if (m_downloader.m_success && QFile::exists(file))
        accepted = FetchedFormAccepted(file);
    else
        ItemProblem(FileNameOf(url), DownloadFailureText());
    if (accepted)
        m_itemValidators[FileNameOf(url)] = {m_downloader.m_answerEtag, m_downloader.m_answerLastModified};
    if (!accepted && !m_retried && !m_stopRequested) {
        // A failed transfer or an answer of the wrong form is asked for once more.
        m_retried = true;
        g_runLog.Write(FileNameOf(url) + ": asked for once more");
        QFile::remove(file);
        ScheduleDownload(url);
        return;
    }
    ItemFetched(accepted ? file : QString());
}

// The transfer of the current item is over; the item itself waits for its turn. An archive is
// unpacked as soon as a worker is free; the next download starts unless an archive still waits
// for one.
void CSetupManager::ItemFetched(const QString &file)
{
    if (!file.isEmpty())
        m_itemBytes[FileNameOf(m_queue[m_index])] = QFileInfo(file).size();
    m_tally.EndItem();
    ShowTally();
    ShowItemLine();
    if (m_stopRequested) {
        Continue();  // fetched after the stop: not installed
        return;
    }
    FetchedItem item;
    item.index = m_index;
    item.file = file;
    item.job = file.endsWith(".zip") ? UnpackJob(file) : nullptr;
    item.state = item.job ? FetchedItem::AwaitingWorker : FetchedItem::Ready;
    m_fetched << item;
    StartWaitingUnpacks();
    ApplyFinishedItems();
    Advance();
}

// The message comes once the job runs: the window handles its events meanwhile, and they may
// apply or start other items.
void CSetupManager::StartWaitingUnpacks()
{
    while (!m_stopRequested && m_unpacker.SlotFree()) {
        auto waiting = std::find_if(m_fetched.begin(), m_fetched.end(), [](const FetchedItem &item) {
            return item.state == FetchedItem::AwaitingWorker;
        });
        if (waiting == m_fetched.end())
            return;
        waiting->state = FetchedItem::Unpacking;
        const QString file = waiting->file;
        m_unpacker.Start(waiting->index, file, waiting->job);
        waiting->job = nullptr;
        emit message(GetTranslation(740) + " " + PackageBaseName(file));
    }
}

// Items are applied in queue order, one at a time: each waits for the unpacks before it and for
// the item before it to be in place. After a stop only the unpacks already over are placed.
// While an item is applied this may be called again (from within the step, through the
// window's events, or while its placing runs in the background): it then waits for that item.
void CSetupManager::ApplyFinishedItems()
{
    while (!m_installingItem && !m_fetched.isEmpty()) {
        const FetchedItem::State state = m_fetched.first().state;
        if (state == FetchedItem::Unpacking || state == FetchedItem::AwaitingWorker
            || (m_stopRequested && state != FetchedItem::Unpacked))
            return;
        ApplyItem(m_fetched.takeFirst());
    }
}

// The window's events are handled during this step (its messages): a cancel then ends the run
// once the step is over.
void CSetupManager::ApplyItem(const FetchedItem &item)
{
    m_installingItem = true;
    if (item.state == FetchedItem::Unpacked)
        StartPlacing(item.index, item.file, item.error);
    else
        ItemApplied(item.index, !item.file.isEmpty() && InstallFetchedFile(item.file));
}

void CSetupManager::ItemApplied(int index, bool installed)
{
    Record(index, installed);
    m_installingItem = false;
}

void CSetupManager::StartPlacing(int index, const QString &archive, const QString &error)
{
    ItemApplied(index, PlaceUnpacked(archive, error));
}

// The next item's turn may have come meanwhile, and with the last one the run ends; a run that
// is being ended at once (StopUnpacking) only records the item.
void CSetupManager::PlacedInBackground(int index, bool installed)
{
    ItemApplied(index, installed);
    if (m_endingNow)
        return;
    ApplyFinishedItems();
    Continue();
}

bool CSetupManager::ArchiveAwaitsWorker() const
{
    for (const FetchedItem &item : m_fetched)
        if (item.state == FetchedItem::AwaitingWorker)
            return true;
    return false;
}

// Archives are unpacked from where they landed; other items are copied into the install folder.
bool CSetupManager::InstallFetchedFile(const QString &file)
{
    const QString name = FileNameOf(file);
    if (name.endsWith(".zip"))
        return Uncompress(file);
    return CopyPackage(file, m_installDir + "/" + name);
}

// A worker is free again: an archive waiting for one starts, the items whose turn has come are
// applied, and a download held back starts; a stop requested meanwhile ends the run.
void CSetupManager::OnUnpacked(int item, const QString &, const QString &error)
{
    for (FetchedItem &fetched : m_fetched) {
        if (fetched.index == item) {
            fetched.state = FetchedItem::Unpacked;
            fetched.error = error;
        }
    }
    StartWaitingUnpacks();
    ApplyFinishedItems();
    Continue();
}

void CSetupManager::Record(int index, bool installed)
{
    const QString name = FileNameOf(m_queue[index]);
    (installed ? m_installed : m_missing) << name;
    const qint64 bytes = m_itemBytes.value(name, -1);
    const QString size = bytes < 0 ? QString() : QString(", %1 bytes").arg(bytes);
    if (installed)
        g_runLog.Write(QString("Item %1 (%2%3): %4").arg(name, m_queue[index], size,
                                                         m_upToDate.contains(name) ? "up to date" : "installed"));
    else
        g_runLog.Write(QString("Item %1 (%2%3): missing: %4")
                           .arg(name, m_queue[index], size, m_itemReasons.value(name, "not installed")));
    if (!installed && m_installation.ReceiptOf(name))
        ReportProblem(KeptText(name));
    m_tally.EndUnpack(index);
    ShowTally();
}

// On a terminal of an unattended run each item gets its line of the run's tally.
void CSetupManager::ShowItemLine()
{
    if (!m_consoleMode || !TallyShown())
        return;
    std::fprintf(stderr, "%s\n", qPrintable(m_tally.Text()));
    std::fflush(stderr);
}

// Starts the next download unless an archive waits for a worker (the fetched archives would
// pile up on the disk); the run ends once nothing is left to fetch or unpack.
void CSetupManager::Advance()
{
    if (m_stopRequested) {
        Continue();
        return;
    }
    m_downloadHeld = ArchiveAwaitsWorker();
    if (m_downloadHeld)
        return;
    ++m_index;
    if (m_index < m_queue.size())
        DownloadItem(m_queue[m_index]);
    else
        Continue();
}

// After an item's step: a stop ends the run once no unpack runs; a held download starts once
// no archive waits; the run ends once everything fetched has been applied.
void CSetupManager::Continue()
{
    if (m_stopRequested) {
        if (!UnpackRunning())
            StopRun();
    } else if (m_downloadHeld) {
        if (!ArchiveAwaitsWorker())
            Advance();
    } else if (m_index >= m_queue.size() && m_fetched.isEmpty() && !UnpackRunning()) {
        EndDownloads(true);
    }
}

// A transfer still running is cancelled; its cancellation ends the run, at once or after the
// unpack in progress.
void CSetupManager::StopRun()
{
    if (!m_downloader.m_ready)
        m_downloader.downloadCanceled();
    else if (!UnpackRunning())
        EndDownloads(false);
}

void CSetupManager::EndDownloads(bool success)
{
    PausePoint("closing");
    m_downloadStage = false;
    FinishInstall(success);
}

// The window shows the run's line; a run without a window writes a line per item only where
// someone watches (standard error is a terminal).
bool CSetupManager::TallyShown() const
{
    return !m_consoleMode || IsTerminal(stderr);
}

void CSetupManager::ShowTally()
{
    if (m_downloader.m_progress)
        m_downloader.m_progress->ShowRun(m_tally.Text(), m_tally.Percent());
}

void CSetupManager::OnBytesReceived(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal >= 0)
        m_tally.SetSize(m_index, bytesTotal);  // the transfer's own length beats the one asked ahead
    m_tally.SetReceived(bytesReceived);
    if (m_downloader.m_progress) {
        // shown by the downloader's refresh
        m_downloader.m_progress->m_runText = m_tally.Text();
        m_downloader.m_progress->m_runPercent = m_tally.Percent();
    }
}

void CSetupManager::OnSizeKnown(int item, qint64 bytes)
{
    m_tally.SetSizeIfUnknown(item, bytes);
    ShowTally();
}

QString CSetupManager::DownloadFailureText() const
{
    return m_downloader.m_errorText.isEmpty() ? QString("download failed") : m_downloader.m_errorText;
}

// With an unpack running the run ends once it is over.
void CSetupManager::OnDownloadCanceled()
{
    if (UnpackRunning())
        m_stopRequested = true;
    else
        EndDownloads(false);
}

void CSetupManager::FinishInstall(bool success)
{
    m_sizeProbe.Abort();
    if (g_installSoftware && !g_corvinToolOnly) {
        const QString versions = m_tempDir + "/Versions.ini";
        if (!WriteLocalVersions(versions) || !MovePath(versions, m_installDir + "/Versions.ini"))
            m_missing << "Versions.ini";
    }
    RemoveTempDir();
    if (!success)
        EndWithMessage(GetTranslation(738), Failed);
    else if (NothingInstalled())
        EndWithMessage(GetTranslation(738) + MissingList(), Failed);
    else
        EndWithMessage(ClosingText(), m_missing.isEmpty() ? Succeeded : MissingFiles);
}

bool CSetupManager::NothingInstalled() const
{
    return !m_queue.isEmpty() && m_installed.isEmpty();
}

QString CSetupManager::ClosingText() const
{
    return GetTranslation(737) + QString(" ( %1 ).").arg(m_installDir) + MissingList() + KeptList();
}

// "Kestrel: the installed version 3.2 was kept (Kestrel.zip: HTTP 404)"
QString CSetupManager::KeptText(const QString &name) const
{
    const CReceipt *receipt = m_installation.ReceiptOf(name);
    const QString what = receipt && !receipt->m_version.isEmpty()
                             ? "the installed version " + receipt->m_version + " was kept"
                             : QString("the installed files were kept");
    return QString("%1: %2 (%3: %4)").arg(PackageBaseName(name), what, name, m_itemReasons.value(name, "not installed"));
}

QString CSetupManager::KeptList() const
{
    QStringList kept;
    for (const QString &name : m_missing)
        if (m_installation.ReceiptOf(name))
            kept << KeptText(name);
    return kept.isEmpty() ? QString() : "\n\n" + kept.join('\n');
}

bool CSetupManager::UninstallRun() const
{
    return m_uninstalled;
}

bool CSetupManager::FetchedEveryTime(const QString &) const
{
    return false;
}

bool CSetupManager::StandsUnderItsName(const CReceipt &) const
{
    return true;
}

QString CSetupManager::PlacingRoot(const QString &) const
{
    return m_installDir;
}

QString CSetupManager::StagePrefix() const
{
    const QByteArray tag = QCryptographicHash::hash(m_installDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return GetInstallDirParent() + "/.VxSetupStage-" + QString::fromLatin1(tag) + "-";
}

QStringList CSetupManager::StaleStagingPatterns() const
{
    return {QFileInfo(StagePrefix()).fileName() + "??????", ".VxSetupStage-??????"};
}

QString CSetupManager::ReceiptFolder() const
{
    return QString();
}

bool CSetupManager::AppUpToDate(int app) const
{
    if (ReceiptFolder().isEmpty() || g_apps[app].serverVersion.isEmpty())
        return false;
    CInstalledState installation;
    installation.SetFolder(HostPath(ReceiptFolder()));
    installation.Load();
    for (const QString &package : PackagesOf(app)) {
        const CReceipt *receipt = installation.ReceiptOf(package);
        QString difference;
        if (!receipt || receipt->m_version != g_apps[app].serverVersion || !receipt->LooksIntact(&difference)
            || !StandsUnderItsName(*receipt))
            return false;
    }
    return true;
}

void CSetupManager::ForceApp(int app)
{
    m_forced << PackagesOf(app);
}

void CSetupManager::LoadReceipts()
{
    const QString folder = ReceiptFolder();
    m_installation.SetFolder(folder.isEmpty() ? QString() : HostPath(folder));
    if (folder.isEmpty())
        return;
    for (const QString &problem : m_installation.Load())
        ReportProblem("A receipt cannot be read; its package counts as not installed: " + problem);
}

CReceipt CSetupManager::NewReceipt(const QString &package, const QString &root) const
{
    QString url;
    for (const QString &queued : m_queue)
        if (FileNameOf(queued) == package)
            url = queued;
    CReceipt receipt;
    receipt.m_package = package;
    receipt.m_source = url.startsWith(g_serverBaseUrl) ? url.mid(g_serverBaseUrl.size()) : url;
    receipt.m_root = root;
    if (const CManifest::Entry *entry = ListedEntry(url)) {
        receipt.m_sha256 = entry->sha256;
        receipt.m_size = entry->size;
    } else {
        receipt.m_size = m_itemBytes.value(receipt.m_package, -1);
    }
    receipt.m_etag = m_itemValidators.value(package).first;
    receipt.m_lastModified = m_itemValidators.value(package).second;
    for (int app = 0; app < AppCount; ++app)
        if (!g_apps[app].selectedName.isEmpty() && PackagesOf(app).contains(receipt.m_package))
            receipt.m_version = g_apps[app].serverVersion;
    return receipt;
}

QString CSetupManager::MissingList() const
{
    QString text;
    if (!m_missing.isEmpty()) {
        text += "\n\nWARNING - Missing files :\n";
        for (const QString &name : m_missing)
            text += "\n" + name;
    }
    return text;
}

bool CSetupManager::AppInstalled(int app) const
{
    if (g_apps[app].selectedName.isEmpty())
        return false;
    for (const QString &package : PackagesOf(app))
        if (!ItemInstalled(package))
            return false;
    return true;
}

bool CSetupManager::ItemInstalled(const QString &fileName) const
{
    return m_installed.contains(fileName);
}

QString CSetupManager::HostPath(const QString &path) const
{
    return path;
}

QStringList CSetupManager::PackagesOf(int app) const
{
    return {g_apps[app].key + ".zip"};
}

void CSetupManager::ReportProblem(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    g_runLog.Write("Problem: " + text);
    m_lastProblem = text;
}

// The last reason stands: a repeat that fails again, or a later step on what did arrive, says
// why the item is missing in the end.
void CSetupManager::ItemProblem(const QString &name, const QString &reason)
{
    ReportProblem(name + ": " + reason);
    m_itemReasons.insert(name, reason);
}

QString CSetupManager::EndReason() const
{
    QStringList kept;
    for (const QString &name : m_missing)
        if (!m_uninstalled && m_installation.ReceiptOf(name))
            kept << KeptText(name);
    const QString missing = (m_uninstalled ? "not removed: " : "not installed: ") + QStringList(m_missing).join(", ")
                            + (kept.isEmpty() ? QString() : "; " + kept.join("; "));
    switch (m_result) {
    case NotRun:
    case Succeeded:
    case RestartRequired: return QString();
    case MissingFiles: return missing;
    case InvalidPassword: return m_lastProblem.isEmpty() ? QString("no administrator rights") : m_lastProblem;
    case AnotherRun: return AnotherRunText();
    case Failed: break;
    }
    if (m_stopRequested)
        return "cancelled";
    if (!m_missing.isEmpty())
        return missing;
    return m_lastProblem.isEmpty() ? QString("the run failed") : m_lastProblem;
}

QString CSetupManager::RunLogFolder() const
{
    return QString();
}

QVector<CRunReport::Item> CSetupManager::ItemRecords() const
{
    QVector<CRunReport::Item> items;
    for (const QString &url : m_queue) {
        CRunReport::Item item;
        item.name = FileNameOf(url);
        item.url = url;
        item.bytes = m_itemBytes.value(item.name, -1);
        item.installed = m_installed.contains(item.name) && !m_missing.contains(item.name);
        if (!item.installed && m_missing.contains(item.name))
            item.reason = m_itemReasons.value(item.name, "not installed");
        else if (!item.installed)
            item.reason = "not fetched: the run ended before it";
        const CReceipt *before = m_installation.ReceiptOf(item.name);
        item.previousVersion = before ? before->m_version : QString();
        if (m_upToDate.contains(item.name))
            item.action = "up-to-date";
        else if (item.installed)
            item.action = before ? "updated" : "installed";
        else
            item.action = before ? "kept" : "none";
        items << item;
    }
    for (const QString &package : m_removed) {
        CRunReport::Item item;
        item.name = package;
        item.action = "removed";
        const CReceipt *before = m_installation.ReceiptOf(package);
        item.previousVersion = before ? before->m_version : QString();
        items << item;
    }
    return items;
}

QMap<QString, QString> CSetupManager::InstalledVersions() const
{
    QMap<QString, QString> versions;
    if (m_uninstalled && m_result == Succeeded)
        return versions;
    for (int i = 0; i < AppCount; ++i) {
        const QString version = AppInstalled(i) ? g_apps[i].serverVersion : g_apps[i].installedVersion;
        if (!version.isEmpty())
            versions.insert(g_apps[i].key, version);
    }
    return versions;
}

void CSetupManager::EndWithMessage(const QString &shown, RunResult result)
{
    const QString text = m_restartRequired ? shown + "\n\nRestart Windows to finish." : shown;
    m_result = result == Succeeded && m_restartRequired ? RestartRequired : result;
    if (Verifying() && !m_installed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(VerificationText()));
        g_runLog.Write(VerificationText());
    }
    PausePoint("end");
    g_runLog.Write("Closing text: " + text);
    m_installLock.Release();
    if (m_consoleMode) {
        // A line of its own, so the shell's prompt does not stick to it.
        const QByteArray bytes = text.toUtf8() + "\n";
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else {
        emit message(text);
    }
    emit done();
}

// An application gets the server's version only when all of its packages were installed in
// this run; any other keeps the version that was there before.
bool CSetupManager::WriteLocalVersions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (int i = 0; i < AppCount; ++i) {
        const AppInfo &app = g_apps[i];
        out << (i ? "\n" : "") << app.key << "=" << (AppInstalled(i) ? app.serverVersion : app.installedVersion);
    }
    out.flush();
    return out.status() == QTextStream::Ok && file.flush()
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void CSetupManager::Uninstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_stopRequested = false;
    m_restartRequired = false;
    g_installSoftware = true;
    g_corvinToolOnly = false;
    g_installManuals = true;
    g_installProfiles = true;
    g_installDrivers = true;
    if (!m_previousDir.isEmpty())
        m_installDir = m_previousDir;
    // What an earlier run in this process fetched is no part of this one.
    m_uninstalled = true;
    m_queue.clear();
    m_installed.clear();
    m_removed.clear();
    m_itemReasons.clear();
    m_itemBytes.clear();
    g_runLog.Write("Uninstallation of " + m_installDir);
    CleanPrevious();
}

// A folder of our own for each run, made fresh under a random name and readable by this user
// only: nothing another user prepared in the shared temporary location is ever used.
void CSetupManager::CreateTempDir()
{
    if (!m_tempDir.isEmpty())
        return;
    QTemporaryDir dir(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/VxSetupTemp-XXXXXX");
    if (!dir.isValid()) {
        ReportProblem("Cannot create a temporary folder: " + dir.errorString());
        return;
    }
    dir.setAutoRemove(false);
    m_tempDir = dir.path();
}

void CSetupManager::RemoveTempDir()
{
    if (m_tempDir.isEmpty())
        return;
    if (!QDir(m_tempDir).removeRecursively())
        ReportProblem("Could not remove the temporary folder " + m_tempDir);
    m_tempDir.clear();
}

bool CSetupManager::CopyPackage(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The same work as on the worker thread, done here at once (a package from the working
// directory takes this way too). Without a job there is nothing to unpack.
bool CSetupManager::Uncompress(const QString &archive)
{
    const CUnpackWorker::Job job = UnpackJob(archive);
    if (!job)
        return true;
    emit message(GetTranslation(740) + " " + PackageBaseName(archive));
    return PlaceUnpacked(archive, job());
}

CUnpackWorker::Job CSetupManager::UnpackJob(const QString &) const
{
    return nullptr;
}

bool CSetupManager::PlaceUnpacked(const QString &archive, const QString &error)
{
    if (!error.isEmpty())
        ItemProblem(FileNameOf(archive), error);
    return error.isEmpty();
}

bool CSetupManager::MovePath(const QString &, const QString &)
{
    return true;
}

void CSetupManager::MakeDir(const QString &) {}
void CSetupManager::RemoveDir(const QString &) {}
void CSetupManager::LoadInstallLog() {}
void CSetupManager::SaveInstallLog() {}
void CSetupManager::CleanPrevious() {}
void CSetupManager::RunPostInstall() {}
void CSetupManager::InstallDrivers() {}
