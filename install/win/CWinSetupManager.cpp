#include "install/win/CWinSetupManager.h"

#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "download/ManifestItems.h"
#include "install/CFileSwap.h"
#include "install/CHighWaterMark.h"
#include "install/WindowsFileName.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iterator>

#ifdef Q_OS_WIN
#include "install/win/CWin32System.h"
#else
#include "install/win/CWinStandInSystem.h"
#endif

namespace {

struct WinApp
{
    const char *executable;  // in the install folder
    const char *package;     // under "Win/"
};

const WinApp WinApps[AppCount] = {
    {"Kestrel.exe", "Kestrel.zip"}, {"Orbis.exe", "Orbis.zip"},     {"Orbis2.exe", "Orbis2.zip"},
    {"QUILL.exe", "QUILL.zip"},     {"Nimbus 2.exe", "Nimbus.zip"}, {"Vesper.exe", "Vesper.zip"},
};

// Letters and digits, as a temporary name takes them.
QString RandomName(int length)
{
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name;
    for (int i = 0; i < length; ++i)
        name += QLatin1Char(characters[QRandomGenerator::system()->bounded(int(sizeof characters) - 1)]);
    return name;
}

bool IsDrive(const QString &part)
{
    static const QRegularExpression drive("^[A-Za-z]:$");
    return drive.match(part).hasMatch();
}

// "C:", "Apps", "Solvane" for "C:/Apps/Solvane" (either slash).
QStringList PathParts(const QString &path)
{
    return path.split(QRegularExpression("[/\\\\]"), Qt::SkipEmptyParts);
}

struct DocumentType
{
    int app;
    const char *extension;
    const char *identifier;
    const char *executable;
    const char *description;
};

// In the order of registration and removal.
const DocumentType DocumentTypes[] = {
    {Kestrel, ".vx2", "kestrel.vx2", "Kestrel.exe", "Kestrel files"},
    {Orbis, ".vx3", "orbis.vx3", "Orbis.exe", "Orbis files"},
    {Orbis2, ".vx5", "orbis2.vx5", "Orbis2.exe", "Orbis 2 files"},
    {Quill, ".vx4", "quill.vx4", "QUILL.exe", "Quill files"},
};

const QString ClassesKey = "SOFTWARE\\Classes\\";
const QString UninstallKey = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const QString GpuPreferencesKey = "SOFTWARE\\Microsoft\\DirectX\\UserGpuPreferences";
const QStringList LooseFileSuffixes = {"aeb", "ini", "txt", "dll", "eff", "cfg"};
const QString UsbDriverInstaller = "Drivers/usb dmx drivers.exe";
const QString MidiDriverInstaller = "loopMIDISetup.exe";
// The packages of the installers started elevated: unpacked a second time into the run's
// private folder, the installers are started from there with the files that came with them.
const QStringList InstallerPackages = {"Drivers.zip", "loopMIDISetup.zip"};
// "<installer file name>=<arguments>" lines: how an unattended run starts each driver installer
// without a window. Taken only from a server tree whose signed manifest lists it.
const QString InstallerArgumentsFile = "Installers.ini";

bool Chosen(int app)
{
    return !g_apps[app].selectedName.isEmpty();
}

QString InstallLogKey()
{
    return ClassesKey + g_brandName;
}

// Beside the install log, per server: the highest manifest serial taken from it.
QString ManifestSerialName()
{
    return "Manifest " + g_serverBaseUrl;
}

// Beside the install log: the shortcut name of each application installed, by its key.
QString ShortcutsKey()
{
    return InstallLogKey() + "\\Shortcuts";
}

// A shortcut name comes from the brand file on the server: it must name a file in the desktop
// folder, never a path that leads elsewhere or a name Windows takes for something else.
bool IsShortcutName(const QString &name)
{
    return WindowsNameProblem(name).isEmpty();
}

// "<tree>.listing": the entries of a staged tree, written on the worker thread.
QString ListingPathFor(const QString &tree)
{
    return tree + ".listing";
}

// The entries of a staged tree as a receipt without identity (its files hashed), for the swap
// that follows; the problem, or empty.
QString WriteListing(const QString &tree)
{
    CReceipt listing;
    listing.m_package = QFileInfo(tree).fileName();
    listing.m_root = tree;
    QString error;
    if (!CReceipt::ListTree(tree, &listing.m_entries, &error))
        return error;
    QFile file(ListingPathFor(tree));
    if (!file.open(QIODevice::WriteOnly) || file.write(listing.Compose()) < 0 || !file.flush())
        return "cannot list what it holds";
    return QString();
}

// The registry's lines: debug output, as on Windows, and the run log.
void LogLine(const std::string &line)
{
    qDebug().noquote() << QString::fromStdString(line);
    g_runLog.Write(QString::fromStdString(line));
}

}  // namespace

std::unique_ptr<CWinSystem> CreateWinSystem()
{
#ifdef Q_OS_WIN
    return std::make_unique<CWin32System>();
#else
    return std::make_unique<CWinStandInSystem>(qEnvironmentVariable("VXSETUP_WINDOWS_ROOT"));
#endif
}

CWinSetupManager::CWinSetupManager(std::unique_ptr<CWinSystem> system) : m_system(std::move(system))
{
    m_system->SetLog(LogLine);
    m_installDir = "C:/" + g_brandName;
}

CWinSetupManager::~CWinSetupManager() = default;

// "C:/ProgramData" on the stand-in system.
QString CWinSetupManager::ProgramDataFolder() const
{
    QString programData = qEnvironmentVariable("ProgramData").replace('\\', '/');
#ifndef Q_OS_WIN
    programData.clear();  // the host's own environment says nothing about the stand-in
#endif
    return programData.isEmpty() ? QString("C:/ProgramData") : programData;
}

QString CWinSetupManager::RunLogFolder() const
{
    return HostPath(ProgramDataFolder() + "/vxsetup");
}

QString CWinSetupManager::ReceiptFolder() const
{
    return ProgramDataFolder() + "/vxsetup/" + g_brandKey;
}

bool CWinSetupManager::FetchedEveryTime(const QString &fileName) const
{
    return InstallerPackages.contains(fileName);
}

// Receipts name the folder as the machine the program runs on sees it.
QString CWinSetupManager::PlacingRoot(const QString &) const
{
    return HostPath(m_installDir);
}

QString CWinSetupManager::HostPath(const QString &windowsPath) const
{
    return QString::fromStdString(m_system->HostPath(windowsPath.toStdString()));
}

bool CWinSetupManager::InstallsMidiDriver() const
{
    return true;
}

QString CWinSetupManager::DesktopFolder() const
{
    return QString::fromStdString(m_system->DesktopFolder());
}

QStringList CWinSetupManager::PackagesOf(int app) const
{
    if (app == Vesper)
        return {"Vesper.zip", "Vesper_Data.zip"};
    return {WinApps[app].package};
}

void CWinSetupManager::StartInstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_keepVersionsInUse = false;
    m_installDir = SpellingOnDisk(m_installDir);
    QString problem = InstallFolderRefusal();
    if (problem.isEmpty())
        problem = InstallFolderProblem();
    if (!problem.isEmpty()) {
        RefuseInstallFolder(problem);
        return;
    }
    if (!LockInstallFolder(true))
        return;
    problem = SecureFolder(m_installDir, CWinSystem::SharedProgramFolder);
    if (!problem.isEmpty()) {
        RefuseInstallFolder(problem);
        return;
    }
    LoadReceipts();
    RemoveLeftovers();
    CSetupManager::StartInstall(consoleMode);
    MakeDir(m_installDir);
    if (!MakeStagingFolder()) {
        FinishInstall(false);
        return;
    }
    QueueWindowsPackages();
    BeginDownloads();
}

// Windows takes "c:/SOLVANE" for C:/Solvane: the receipts, the staging folders' tag and the
// recovery of a killed run know a folder by one spelling, the one it has on the disk.
QString CWinSetupManager::SpellingOnDisk(const QString &windowsPath) const
{
    const QStringList parts = PathParts(windowsPath);
    if (parts.isEmpty() || !IsDrive(parts.first()) || !windowsPath.startsWith(parts.first()))
        return windowsPath;
    QString spelled = parts.first().toUpper();
    int i = 1;
    for (; i < parts.size(); ++i) {
        const QString name = NameOnDisk(spelled, parts[i]);
        if (name.isEmpty())
            break;  // not there yet: the rest is made as written
        spelled += "/" + name;
    }
    for (; i < parts.size(); ++i)
        spelled += "/" + parts[i];
    return spelled;
}

// The entry of the folder that Windows takes for `name`: itself, else one spelled otherwise.
QString CWinSetupManager::NameOnDisk(const QString &folder, const QString &name) const
{
    const QStringList names =
        QDir(HostPath(folder + "/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.contains(name))
        return name;
    for (const QString &entry : names)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

void CWinSetupManager::RefuseInstallFolder(const QString &problem)
{
    ReportProblem("The install folder cannot be used: " + problem);
    m_missing.clear();
    EndWithMessage(GetTranslation(738) + "\n\nThe install folder cannot be used: " + problem, Failed);
}

// A folder that the elevated installer trusts must be one that only the system and the
// administrators may change: a new one gets its access list, and so does one that others may
// change (any user may add to a folder made in C:/ or ProgramData by default). One that another
// user owns is refused: what that user put inside cannot be told apart.
QString CWinSetupManager::SecureFolder(const QString &windowsPath, CWinSystem::AccessKind kind)
{
    const CWinSystem::PathFacts facts = Inspect(windowsPath);
    if (facts.isLink)
        return windowsPath + " is a link or junction";
    if (facts.exists && !facts.isFolder)
        return windowsPath + " is not a folder";
    if (facts.exists && !facts.ownerTrusted)
        return windowsPath + " belongs to another user";
    if (facts.exists && !facts.othersMayChange)
        return QString();
    if (!facts.exists)
        return MakeClosedFolder(windowsPath, kind);
    const QString problem = ApplyAccessList(windowsPath, kind);
    if (!problem.isEmpty())
        return problem;
    g_runLog.Write(windowsPath + ": other users could change it; its access list was set again");
    return QString();
}

// The folders above are the system's or the user's choice; the folder itself is closed from its
// first moment, so nobody else holds a handle to it from before.
QString CWinSetupManager::MakeClosedFolder(const QString &windowsPath, CWinSystem::AccessKind kind)
{
    std::string error;
    if (!QDir().mkpath(QFileInfo(HostPath(windowsPath)).path())
        || !m_system->MakeFolder(windowsPath.toStdString(), m_system->AccessListFor(kind), &error))
        return "cannot create " + windowsPath + (error.empty() ? QString() : ": " + QString::fromStdString(error));
    g_runLog.Write("Made " + windowsPath + ", closed to other users");
    return QString();
}

QString CWinSetupManager::ApplyAccessList(const QString &path, CWinSystem::AccessKind kind)
{
    std::string error;
    if (m_system->ApplyAccessList(path.toStdString(), m_system->AccessListFor(kind), &error))
        return QString();
    return "cannot close " + path + " to other users: " + QString::fromStdString(error);
}

// Any user may make folders in ProgramData, so refusing one that another user made first would let
// every user block every installation. The administrator takes it over instead (the access list
// names the administrators as its owner) and closes it; then nothing inside that is not the
// installer's own is trusted: it moves, as it is, into a set-aside folder that only the
// administrators may open, and is never read. Nothing is removed.
QString CWinSetupManager::SecureStateFolder()
{
    const QString folder = ProgramDataFolder() + "/vxsetup";
    const CWinSystem::PathFacts facts = Inspect(folder);
    if (!facts.exists || !facts.isFolder || (facts.ownerTrusted && !facts.othersMayChange))
        return SecureFolder(folder, CWinSystem::SharedProgramFolder);
    const QString problem = ApplyAccessList(folder, CWinSystem::SharedProgramFolder);
    if (!problem.isEmpty())
        return problem;
    g_runLog.Write(folder + (facts.ownerTrusted ? ": other users could change it" : " belonged to another user")
                   + "; its access list was set again");
    QString aside;
    return SetAsideUntrusted(folder, QString(), &aside);
}

QString CWinSetupManager::SetAsideUntrusted(const QString &folder, const QString &relative, QString *aside)
{
    const QString here = relative.isEmpty() ? folder : folder + "/" + relative;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QString &name : QDir(HostPath(here)).entryList(all, QDir::Name)) {
        const QString path = relative.isEmpty() ? name : relative + "/" + name;
        const CWinSystem::PathFacts facts = Inspect(folder + "/" + path);
        if (!facts.isLink && facts.ownerTrusted && !facts.othersMayChange) {
            const QString problem = facts.isFolder ? SetAsideUntrusted(folder, path, aside) : QString();
            if (!problem.isEmpty())
                return problem;
            continue;
        }
        if (aside->isEmpty()) {
            *aside = folder + "/set-aside-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
            const QString problem = QDir().mkpath(HostPath(*aside))
                                        ? ApplyAccessList(*aside, CWinSystem::AdministratorsOnly)
                                        : "cannot create " + *aside;
            if (!problem.isEmpty())
                return problem;
        }
        const QString target = *aside + "/" + path;
        if (!QDir().mkpath(QFileInfo(HostPath(target)).path()) || !QDir().rename(HostPath(folder + "/" + path), HostPath(target)))
            return folder + "/" + path + " is not the installer's and cannot be set aside (in use?)";
        g_runLog.Write("Set aside " + folder + "/" + path + " (" + (facts.isLink ? "a link" : facts.ownerTrusted ? "open to other users" : "another user's") + ") in " + *aside);
    }
    return QString();
}

// Where only the administrators can make it, so that no other user can fake or hold it: in the
// protected %ProgramData%/vxsetup, closed even to reading (a reader would hold it too).
QString CWinSetupManager::PrepareInstallLock(bool)
{
    const QString folder = ProgramDataFolder() + "/vxsetup";
    QString problem = SecureStateFolder();
    const QString lock = folder + "/" + g_brandKey + ".lock";
    const CWinSystem::PathFacts facts = Inspect(lock);
    if (problem.isEmpty() && (facts.isLink || (facts.exists && (facts.isFolder || !facts.ownerTrusted))))
        problem = lock + " is not the installer's own file";
    if (problem.isEmpty() && !facts.exists) {
        QFile file(HostPath(lock));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            problem = "cannot create " + lock;
    }
    if (problem.isEmpty() && (!facts.exists || facts.othersMayChange))
        problem = ApplyAccessList(lock, CWinSystem::AdministratorsOnly);
    if (!problem.isEmpty()) {
        ReportProblem("The install lock cannot be used: " + problem);
        return QString();
    }
    return HostPath(lock);
}

// This user's alone, also where the shared temporary folder is the system's (a run as SYSTEM).
void CWinSetupManager::CreateTempDir()
{
    if (!m_tempDir.isEmpty())
        return;
    CSetupManager::CreateTempDir();
    if (m_tempDir.isEmpty())
        return;
    const QString problem = ApplyAccessList(m_tempDir, CWinSystem::PrivateToUser);
    if (problem.isEmpty())
        return;
    ReportProblem("The temporary folder cannot be used: " + problem);
    CSetupManager::RemoveTempDir();
}

// Beside the install folder, on the same drive, so that a swap only renames.
// Made in the drive's root, where any user may add folders: it is closed from its first moment,
// and a name somebody took first is not used.
bool CWinSetupManager::MakeStagingFolder()
{
    const std::string sddl = m_system->AccessListFor(CWinSystem::SharedProgramFolder);
    std::string error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = StagePrefix() + RandomName(6);
        if (m_system->MakeFolder(folder.toStdString(), sddl, &error)) {
            m_stageDir = HostPath(folder);
            return true;
        }
    }
    ReportProblem("Cannot prepare the install folder " + m_installDir + ": " + QString::fromStdString(error));
    return false;
}

QString CWinSetupManager::StagedTree(const QString &fileName) const
{
    return m_stageDir.isEmpty() ? QString() : m_stageDir + "/unpacked-" + fileName;
}

void CWinSetupManager::RemoveTempDir()
{
    CSetupManager::RemoveTempDir();
    if (!m_stageDir.isEmpty() && !CFileSwap::RemoveTree(m_stageDir, m_keptUntilRestart) && m_keptUntilRestart.isEmpty())
        ReportProblem("Could not remove the staging folder " + m_stageDir + "; the next run removes it");
    m_stageDir.clear();
    m_keptUntilRestart.clear();
}

// Staging folders of this install folder that no run uses: the install folder's lock is held.
// One whose swap could be neither finished nor undone keeps what it moved aside.
void CWinSetupManager::RemoveLeftovers()
{
    if (!InstallFolderProblem().isEmpty())
        return;
    const QString parent = HostPath(GetInstallDirParent());
    for (const QString &name : QDir(parent).entryList(StaleStagingPatterns(), QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = parent + "/" + name;
        const QString distrust = StagingFolderDistrust(QFileInfo(StagePrefix()).path() + "/" + name);
        if (!distrust.isEmpty())
            ReportProblem("Ignored the staging folder " + folder + ": " + distrust
                          + "; what it holds is not put back (--repair fetches what differs)");
        else if (RecoverSwapsIn(folder) && CFileSwap::RemoveTree(folder))
            ReportProblem("Removed the staging folder of an interrupted run: " + folder);
    }
}

// Another user may make a folder of that name in the drive's root, journal, backup and all: only
// one closed to others is the installer's. Why one is not, or empty.
QString CWinSetupManager::StagingFolderDistrust(const QString &windowsPath) const
{
    const CWinSystem::PathFacts facts = Inspect(windowsPath);
    if (!facts.isFolder)
        return "it is not a folder";
    if (!facts.ownerTrusted)
        return "it belongs to another user";
    if (facts.othersMayChange)
        return "other users could change it";
    return QString();
}

// A swap whose receipt was installed is finished; any other is undone, so that each package is
// wholly the version before or wholly the new one.
bool CWinSetupManager::RecoverSwapsIn(const QString &stagingFolder)
{
    bool recovered = true;
    const auto rootOf = [this](const QString &package) { return PlacingRoot(package); };
    for (const CInstalledState::Swap &swap : CInstalledState::InterruptedSwaps(stagingFolder)) {
        if (!m_installation.Belongs(swap, rootOf)) {
            ReportProblem("Ignored the journal " + swap.journal + ": it is not this installation's");
        } else if (CInstalledState::SwapCompleted(swap)) {
            CFileSwap(swap).Finish();
            ReportProblem("Finished the interrupted update of " + swap.package);
        } else if (CInstalledState::SwapOvertaken(swap)) {
            CFileSwap(swap).Finish();
            ReportProblem("Dropped the interrupted update of " + swap.package + ": a later run placed it since");
        } else if (UndoSwap(swap)) {
            ReportProblem("Undid the interrupted update of " + swap.package + "; the version before it was kept");
        } else {
            ReportProblem("The interrupted update of " + swap.package + " could not be undone");
            recovered = false;
        }
    }
    return recovered;
}

bool CWinSetupManager::UndoSwap(const CInstalledState::Swap &swap)
{
    QString added, error;
    if (m_installation.PrepareUndo(swap, &added, &error) && CFileSwap(swap).Undo(added, &error))
        return true;
    ReportProblem(error);
    return false;
}

void CWinSetupManager::QueueWindowsPackages()
{
    const QString prefix = g_serverBaseUrl + "Win/";
    if (g_installSoftware) {
        if (!g_corvinToolOnly)
            m_queue << prefix + "Qt.zip" << prefix + "Misc.zip";
        for (int app = 0; app < AppCount; ++app)
            if (Chosen(app))
                for (const QString &package : PackagesOf(app))
                    m_queue << prefix + package;
        if (!g_corvinToolSelected.isEmpty())
            m_queue << prefix + "CorvinTool.zip";
        if (!g_corvinToolOnly)
            m_queue << prefix + "Setup.zip";
    }
    m_installerArguments.clear();
    m_argumentsQueued = m_consoleMode && (g_installDrivers || g_installMidi)
                        && ListedEntry(prefix + InstallerArgumentsFile) != nullptr;
    if (m_argumentsQueued)
        m_queue << prefix + InstallerArgumentsFile;
    if (g_installDrivers)
        m_queue << prefix + "Drivers.zip";
    if (g_installMidi)
        m_queue << prefix + "loopMIDISetup.zip";
}

// Unpacked from where the download landed into its own folder in the staging folder, and
// listed there (its files hashed) for its receipt; a fresh CZipHelper per call, so the job
// shares nothing with this thread. The setup program takes the brand's name before it is listed.
// An installer's package is unpacked into the run's private folder as well.
CUnpackWorker::Job CWinSetupManager::UnpackJob(const QString &archive) const
{
    const QString name = QFileInfo(archive).fileName();
    const QString tree = StagedTree(name);
    const QString privateFolder = InstallerPackages.contains(name) ? HostPath(PrivateInstallerDir()) : QString();
    const QString setupName = name == "Setup.zip" ? g_setupBaseName + ".exe" : QString();
    return [archive, tree, privateFolder, setupName]() {
        QString error;
        if (tree.isEmpty() || !QDir().mkdir(tree))
            return QString("cannot be unpacked");
        if (!CZipHelper().ExtractArchive(archive, tree, CZipHelper::PlainFiles, &error))
            return error.isEmpty() ? QString("cannot be unpacked") : error;
        const QFileInfo setup(tree + "/Setup.exe");
        if (!setupName.isEmpty() && !(setup.isFile() && !setup.isSymLink() && QFile::rename(setup.filePath(), tree + "/" + setupName)))
            return QString("holds no Setup.exe");
        error = WriteListing(tree);
        if (!error.isEmpty() || privateFolder.isEmpty())
            return error;
        if (!QDir().mkpath(privateFolder))
            return "cannot create the folder " + privateFolder;
        if (!CZipHelper().ExtractArchive(archive, privateFolder, CZipHelper::PlainFiles, &error))
            return error.isEmpty() ? QString("cannot be unpacked") : error;
        return QString();
    };
}

QString CWinSetupManager::PrivateInstallerDir() const
{
    return m_tempDir + "/Installers";
}

// The staged tree goes either way (what the swap left of it), and so does the archive.
bool CWinSetupManager::PlaceUnpacked(const QString &archive, const QString &error)
{
    const QString name = QFileInfo(archive).fileName();
    const QString problem = error.isEmpty() ? SwapIn(name, StagedTree(name)) : error;
    if (!problem.isEmpty())
        ItemProblem(name, problem);
    CFileSwap::RemoveTree(StagedTree(name));
    QFile::remove(ListingPathFor(StagedTree(name)));
    QFile::remove(archive);
    return problem.isEmpty();
}

// The install folder may have been swapped for a link since the run began: nothing is placed
// through one. What it replaces moves aside until the new receipt is in place, and a swap that
// fails is undone at once.
QString CWinSetupManager::SwapIn(const QString &fileName, const QString &tree)
{
    CReceipt listing;
    QString error;
    if (!listing.Load(ListingPathFor(tree), &error))
        return "cannot be placed: " + error;
    CReceipt receipt = NewReceipt(fileName, PlacingRoot(fileName));
    receipt.m_entries = listing.m_entries;
    // The question may stay open a while: the folder is looked at after it.
    const QString inTheWay = ProgramsInTheWay(receipt);
    if (!inTheWay.isEmpty())
        return "not placed, " + inTheWay;
    const QString problem = InstallFolderProblem();
    if (!problem.isEmpty())
        return "not placed, " + problem;
    CInstalledState::Swap swap;
    if (!m_installation.PrepareSwap(m_stageDir, tree, receipt, &swap, &error))
        return "cannot be placed: " + error;
    CFileSwap swapper(swap);
    swapper.SetInUseCheck([this](const QString &path, const QString &aside, QString *reason) {
        return MoveAsideInUse(path, aside, reason);
    });
    if (swapper.Run(tree, &error))
        return QString();
    // It failed only after its receipt was in place: finished, not undone.
    if (CInstalledState::SwapCompleted(swap)) {
        CFileSwap(swap).Finish();
        return QString();
    }
    if (!UndoSwap(swap))
        ReportProblem("An update of " + fileName + " could not be undone; the next run finishes it");
    return "could not be moved into " + m_installDir + ": " + error;
}

// The programs the Restart Manager names as holding files that the update moves: the window
// asks the user to close them (Retry / Cancel); an unattended run, or one whose user chose
// Cancel before, keeps the installed version whole and names them. A file whose holder nobody
// names is left to the swap (MoveAsideInUse). The reason, or empty.
QString CWinSetupManager::ProgramsInTheWay(const CReceipt &incoming)
{
    QStringList files;
    for (const QString &path : m_installation.FilesAnUpdateMoves(incoming))
        files << incoming.m_root + "/" + path;
    QStringList programs = NamedHolders(incoming.m_package, files);
    while (!programs.isEmpty() && !m_consoleMode && !m_keepVersionsInUse) {
        if (!AskToClose(incoming.m_package, programs)) {
            m_keepVersionsInUse = true;
            break;
        }
        programs = NamedHolders(incoming.m_package, files);
    }
    if (programs.isEmpty())
        return QString();
    g_runLog.Write(incoming.m_package + ": files of the installation are in use by " + programs.join(", "));
    return "in use by " + CloseRequest(programs);
}

bool CWinSetupManager::AskToClose(const QString &fileName, const QStringList &programs)
{
    const QString text = GetTranslation(912).arg(PackageBaseName(fileName)) + "\n\n" + programs.join("\n")
                         + "\n\n" + GetTranslation(913);
    // A question behind a minimised or inactive window would leave the run waiting unseen.
    if (m_ownerWidget) {
        if (m_ownerWidget->isMinimized())
            m_ownerWidget->showNormal();
        QApplication::alert(m_ownerWidget);
    }
    QMessageBox question(QMessageBox::Warning, g_brandName, text, QMessageBox::Retry | QMessageBox::Cancel,
                         m_ownerWidget);
    question.setDefaultButton(QMessageBox::Retry);
    return question.exec() == QMessageBox::Retry;
}

// A file of the version before that a running program holds open although nothing held it
// before the swap began, or whose holder the Restart Manager cannot name. One a named program
// holds stays, and so does the installed version. Where Windows lets it be renamed (a loaded
// library), it moves into the swap's backup and Windows deletes it at its next start, so the run
// ends asking for a restart; otherwise the package is not swapped in.
CFileSwap::InUse CWinSetupManager::MoveAsideInUse(const QString &path, const QString &aside, QString *error)
{
    if (!m_system->InUse(path.toStdString()))
        return CFileSwap::InUse::No;
    QString unasked;  // then nobody is named, as under Wine
    const QStringList named = ProgramsHolding({path}, &unasked);
    if (!named.isEmpty()) {
        *error = "cannot replace " + path + ", in use by " + CloseRequest(named);
        return CFileSwap::InUse::Held;
    }
    const QString holder = "a program Windows does not name";
    std::string reason;
    if (!m_system->MoveAsideUntilRestart(path.toStdString(), aside.toStdString(), &reason)) {
        *error = "cannot replace " + path + ", in use by " + holder + ": " + QString::fromStdString(reason);
        return CFileSwap::InUse::Held;
    }
    m_restartRequired = true;
    m_keptUntilRestart << aside;
    ReportProblem(path + " is in use by " + holder + ": it moved to " + aside + ", which Windows deletes when it restarts");
    return CFileSwap::InUse::MovedUntilRestart;
}

// "Kestrel.exe (4711): close it and run the installer again"
QString CWinSetupManager::CloseRequest(const QStringList &programs)
{
    return programs.join(", ") + ": close " + (programs.size() == 1 ? "it" : "them") + " and run the installer again";
}

// Where the Restart Manager cannot be asked, that is said, and what holds a file is found by
// opening it during the swap (MoveAsideInUse).
QStringList CWinSetupManager::NamedHolders(const QString &package, const QStringList &files)
{
    QString error;
    const QStringList programs = ProgramsHolding(files, &error);
    if (!error.isEmpty())
        ReportProblem(package + ": the Restart Manager cannot tell which programs hold its files (" + error
                      + "); files in use are found by opening them");
    return programs;
}

QStringList CWinSetupManager::ProgramsHolding(const QStringList &paths, QString *error) const
{
    std::vector<std::string> files;
    for (const QString &path : paths)
        files.push_back(path.toStdString());
    std::vector<std::string> found;
    std::string reason;
    if (!m_system->ProgramsHolding(files, &found, &reason))
        *error = QString::fromStdString(reason);
    QStringList programs;
    for (const std::string &program : found)
        programs << QString::fromStdString(program);
    return programs;
}

// A fetched file that is no archive (the firmware list, the brand file) is staged and swapped in
// like a package, with its own receipt.
bool CWinSetupManager::CopyPackage(const QString &from, const QString &to)
{
    const QString name = QFileInfo(to).fileName();
    if (name == InstallerArgumentsFile)
        return ReadInstallerArguments(from);
    const QString tree = StagedTree(name);
    QString problem;
    if (tree.isEmpty() || !QDir().mkdir(tree) || !QFile::copy(from, tree + "/" + name))
        problem = "cannot be staged";
    else
        problem = WriteListing(tree);
    if (problem.isEmpty())
        problem = SwapIn(name, tree);
    if (!problem.isEmpty())
        ItemProblem(name, problem);
    CFileSwap::RemoveTree(tree);
    QFile::remove(ListingPathFor(tree));
    return problem.isEmpty();
}

// Its digest was checked against the manifest when it arrived; it is read, not installed.
bool CWinSetupManager::ReadInstallerArguments(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ItemProblem(InstallerArgumentsFile, "cannot be read");
        return false;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QRegularExpression("\\r?\\n"), Qt::SkipEmptyParts)) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            m_installerArguments.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return true;
}

// The version file replaces the one there: an old one would otherwise claim the old versions.
bool CWinSetupManager::MovePath(const QString &from, const QString &to)
{
    return ReplaceFile(from, to);
}

bool CWinSetupManager::ReplaceFile(const QString &from, const QString &to)
{
    const QString problem = InstallFolderProblem();
    if (!problem.isEmpty()) {
        ReportProblem(QFileInfo(to).fileName() + ": not copied, " + problem);
        return false;
    }
    const QString target = HostPath(to);
    QFile::remove(target);
    return QFile::copy(from, target);
}

void CWinSetupManager::MakeDir(const QString &path)
{
    const QString dir = HostPath(path);
    if (!QDir(dir).exists() && !QDir().mkdir(dir))
        ReportProblem("Cannot create the folder " + path);
}

void CWinSetupManager::RemoveDir(const QString &path)
{
    if (!RemoveTree(path))
        ReportProblem("Could not remove the folder " + path);
}

// Another user may plant a link or junction anywhere in the install folder: it is removed
// itself, and what it leads to is never entered (QDir::removeRecursively would follow it).
bool CWinSetupManager::RemoveTree(const QString &path)
{
    const CWinSystem::PathFacts facts = Inspect(path);
    const QString host = HostPath(path);
    if (!facts.exists)
        return true;
    if (facts.isLink)
        return m_system->RemoveLink(path.toStdString());
    if (!facts.isFolder)
        return QFile::remove(host)
               || (QFile::setPermissions(host, QFile::permissions(host) | QFileDevice::WriteUser) && QFile::remove(host));
    bool removed = true;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QString &name : QDir(host).entryList(all))
        removed = RemoveTree(path + "/" + name) && removed;
    return removed && QDir().rmdir(host);
}

CWinSystem::PathFacts CWinSetupManager::Inspect(const QString &path) const
{
    return m_system->Inspect(path.toStdString());
}

// As the elevated run finds the install folder. Folders made under C:/ let every user add to
// them: a link planted there, or a folder that another user made, would lead the cleanup and
// the unpacking into whatever it points at. Links made by the administrators on the way
// (C:/Documents and Settings) are theirs to make.
QString CWinSetupManager::InstallFolderProblem() const
{
    const QStringList parts = PathParts(m_installDir);
    if (parts.size() < 2 || !IsDrive(parts.first()))
        return m_installDir + " is not a folder on a drive";
    if (parts.contains(".") || parts.contains(".."))
        return m_installDir + " has \".\" or \"..\" in it";
    QString path = parts.first();
    for (int i = 1; i < parts.size(); ++i) {
        path += "/" + parts[i];
        const bool last = i + 1 == parts.size();
        const CWinSystem::PathFacts facts = Inspect(path);
        if (!facts.exists)
            return QString();  // this run makes the rest
        if (facts.isLink && (last || !facts.ownerTrusted))
            return path + (last ? " is a link or junction" : " is a link made by another user");
        if (!facts.isLink && !facts.isFolder)
            return path + " is not a folder";
        if (last && !facts.ownerTrusted)
            return path + " belongs to another user";
    }
    return QString();
}

// Besides the depth: a name Windows does not take. One ending with a dot or a space would even
// name two folders, as the plain form of a path drops that end and the long form keeps it.
QString CWinSetupManager::InstallFolderRefusal() const
{
    const QStringList parts = PathParts(m_installDir);
    for (int i = 1; i < parts.size(); ++i) {
        const QString problem = parts[i] == "." || parts[i] == ".." ? QString() : WindowsNameProblem(parts[i]);
        if (!problem.isEmpty())
            return QString("%1 cannot be a folder on Windows: in \"%2\", %3").arg(m_installDir, parts[i], problem);
    }
    const int deepest = m_installDir.size() + 1 + PackagedPathBudget;
    if (deepest <= MaxPathLength)
        return QString();
    return QString("%1 is too deep: its packaged paths may reach %2 characters, more than the %3 Windows takes "
                   "(%4 characters at most for the folder)")
        .arg(m_installDir)
        .arg(deepest)
        .arg(MaxPathLength)
        .arg(MaxPathLength - 1 - PackagedPathBudget);
}

QString CWinSetupManager::LocalFileRefusal(const QString &folder, const QString &file) const
{
    for (const QString &path : {folder, file}) {
        const QString what = path == folder ? "its folder" : "it";
        const CWinSystem::PathFacts facts = Inspect(path);
        if (facts.isLink)
            return what + " is a link";
        if (!facts.ownerTrusted)
            return what + " belongs to another user";
        if (facts.othersMayChange)
            return "other users may change " + what;
    }
    return QString();
}

// A link in the file's place goes itself, also one that leads nowhere or to a folder.
void CWinSetupManager::RemoveFile(const QString &windowsPath)
{
    const CWinSystem::PathFacts facts = Inspect(windowsPath);
    if (facts.exists && (facts.isFolder || !RemoveTree(windowsPath)))
        ReportProblem("Could not remove " + windowsPath);
}

void CWinSetupManager::RemoveShortcut(const QString &name)
{
    if (!IsShortcutName(name))
        return;
    RemoveFile(DesktopFolder() + "/" + name + ".lnk");
    RemoveFile(StartMenuBrandFolder() + "/" + name + ".lnk");
    QDir().rmdir(HostPath(StartMenuBrandFolder()));  // once it holds no shortcut
}

void CWinSetupManager::LoadInstallLog()
{
    QString dir;
    if (RegGet(CWinSystem::LocalMachine, InstallLogKey(), QString(), dir) && !dir.isEmpty())
        m_previousDir = dir;
    QString serial;
    if (!RegGet(CWinSystem::LocalMachine, InstallLogKey(), ManifestSerialName(), serial))
        return;
    bool number = false;
    const qint64 accepted = serial.toLongLong(&number);
    if (number && accepted >= 0)
        m_acceptedSerials[g_serverBaseUrl] = accepted;
}

void CWinSetupManager::SaveInstallLog()
{
    RegSet(CWinSystem::LocalMachine, InstallLogKey(), QString(), m_installDir);
    const QMap<QString, qint64> serials = SerialsToKeep();
    if (serials.contains(g_serverBaseUrl))
        RegSet(CWinSystem::LocalMachine, InstallLogKey(), ManifestSerialName(),
               QString::number(serials.value(g_serverBaseUrl)));
    SaveHighWaterMarkAsThisProcess();  // beside the receipts, by this elevated program
}

void CWinSetupManager::RemoveLooseFiles(const QString &dir)
{
    const QDir folder(HostPath(dir));
    for (const QString &name : folder.entryList(QDir::Files))
        if (LooseFileSuffixes.contains(name.mid(name.lastIndexOf('.') + 1)) && name.contains('.'))
            RemoveFile(dir + "/" + name);
}

// An installation with receipts loses nothing before its replacement is ready (each package's
// swap retires what it no longer holds); its uninstallation removes what the receipts list.
void CWinSetupManager::CleanPrevious()
{
    const QString problem = InstallFolderProblem();
    if (!problem.isEmpty()) {
        ReportProblem("Nothing was removed: " + problem);
        m_missing << "cleanup (" + problem + ")";
        return;
    }
    if (!m_installation.HasReceipts())
        CleanWithoutReceipts();
    else if (UninstallRun())
        RemoveInstalledPackages();
}

// Each receipt's entries go (files, then folders that are empty: a user's file stays with its
// folder), then the receipt; then the file the installer wrote itself, by its name.
void CWinSetupManager::RemoveInstalledPackages()
{
    MoveOwnProgramAside();
    const QString root = PlacingRoot(QString());
    for (const CReceipt &receipt : m_installation.Receipts()) {
        QString error = "placed in " + receipt.m_root;
        const bool removed = receipt.m_root == root && CFileSwap::RemoveListed(root, receipt.RemovalOrder(), &error)
                             && QFile::remove(m_installation.ReceiptPath(receipt.m_package));
        if (removed) {
            m_removed << receipt.m_package;
        } else {
            ReportProblem(receipt.m_package + " was not removed: " + error);
            m_missing << "not removed: " + receipt.m_package;
        }
        for (const CReceipt::Entry &entry : receipt.m_entries)
            if (entry.type == CReceipt::Entry::Folder && QFileInfo::exists(root + "/" + entry.path))
                g_runLog.Write("Left in place (it holds files the installation did not place): " + root + "/" + entry.path);
    }
    RemoveFile(m_installDir + "/Versions.ini");
    QDir().rmdir(m_installation.Folder());
}

// The uninstallation that Apps & features starts runs the installed setup program, which
// Windows does not let go while it runs: it moves out of the install folder into a staging
// folder beside it, and the system deletes it at the next start.
void CWinSetupManager::MoveOwnProgramAside()
{
    const QString self = QString::fromStdString(m_system->ProgramPath()).replace('\\', '/');
    const QString inside = QString(m_installDir).replace('\\', '/') + "/";
    if (!self.startsWith(inside, Qt::CaseInsensitive) || self.mid(inside.size()).contains('/'))
        return;
    QTemporaryDir aside(HostPath(StagePrefix()) + "XXXXXX");
    if (!aside.isValid())
        return;
    aside.setAutoRemove(false);
    const QString target = GetInstallDirParent() + "/" + QFileInfo(aside.path()).fileName() + "/" + QFileInfo(self).fileName();
    std::string error;
    if (m_system->MoveAsideUntilRestart(self.toStdString(), target.toStdString(), &error))
        g_runLog.Write("The running setup program moved to " + target + "; Windows deletes it at the next start");
    else
        ReportProblem("The running setup program " + self + " could not be moved aside: " + QString::fromStdString(error));
}

bool CWinSetupManager::AppRemoved(int app) const
{
    for (const QString &package : PackagesOf(app))
        if (m_installation.ReceiptOf(package) && !m_removed.contains(package))
            return false;
    return true;
}

void CWinSetupManager::CleanWithoutReceipts()
{
    const QString dir = m_installDir;
    if (g_installSoftware && g_corvinToolOnly) {
        RemoveFile(dir + "/CorvinTool.exe");
    } else if (g_installSoftware) {
        RemoveLooseFiles(dir);
        for (const QString folder : {"/Qt", "/Drivers", "/System"})
            RemoveDir(dir + folder);
        for (int app = 0; app < AppCount; ++app) {
            if (!Chosen(app))
                continue;
            RemoveFile(dir + "/" + WinApps[app].executable);
            if (app == Vesper)
                RemoveDir(dir + "/Vesper_Data");
            else
                RemoveShortcut(g_apps[app].selectedName);
        }
        if (!g_corvinToolSelected.isEmpty())
            RemoveFile(dir + "/CorvinTool.exe");
        RemoveFile(dir + "/" + g_setupBaseName + ".exe");
    }
    if (g_installManuals)
        RemoveDir(dir + "/Manuals");
    if (g_installDrivers)
        RemoveDir(dir + "/Drivers");
}

// Only what arrived is tied into the system: no document type or shortcut for a program whose
// package failed, no driver installer that did not arrive.
void CWinSetupManager::FinishInstall(bool success)
{
    if (success && !m_installed.isEmpty()) {
        emit message(GetTranslation(731));
        if (g_installSoftware && !g_corvinToolOnly) {
            RegisterInstallation();
            CreateDesktopShortcuts();
        }
        RunDriverInstallers();
    }
    CSetupManager::FinishInstall(success);
}

// The window is hidden while the installers show their own; an unattended run has none to hide.
void CWinSetupManager::RunDriverInstallers()
{
    const bool drivers = g_installDrivers && ItemInstalled("Drivers.zip");
    const bool midi = g_installMidi && ItemInstalled("loopMIDISetup.zip");
    if (!drivers && !midi)
        return;
    // Started without their arguments they would wait for answers nobody gives.
    if (m_argumentsQueued && !ItemInstalled(InstallerArgumentsFile)) {
        ReportProblem("The driver installers were not started: their arguments (" + InstallerArgumentsFile
                      + ") did not arrive");
        if (drivers)
            m_missing << UsbDriverInstaller;
        if (midi)
            m_missing << MidiDriverInstaller;
        return;
    }
    if (!m_consoleMode)
        emit hide();
    if (drivers)
        InstallDrivers();
    if (midi)
        InstallMidi();
    if (!m_consoleMode)
        emit show();
}

void CWinSetupManager::InstallDrivers()
{
    if (!RunElevated(m_installDir + "/" + UsbDriverInstaller, InstallerArguments(UsbDriverInstaller)))
        m_missing << UsbDriverInstaller;
}

void CWinSetupManager::InstallMidi()
{
    if (!RunElevated(m_installDir + "/" + MidiDriverInstaller, InstallerArguments(MidiDriverInstaller)))
        m_missing << MidiDriverInstaller;
    RemoveFile(m_installDir + "/" + MidiDriverInstaller);
}

QString CWinSetupManager::InstallerArguments(const QString &installer) const
{
    return m_installerArguments.value(QFileInfo(installer).fileName());
}

// Another local user may change files in the install folder, between the signature check and
// the start as well, and plant a library beside an installer that it would load elevated. What
// is checked and started is therefore the installer unpacked from its package into this run's
// private folder, which only this user and the administrators can change, with the files of
// that package beside it (a driver's .inf, .cat and .sys files).
bool CWinSetupManager::RunElevated(const QString &program, const QString &parameters)
{
    const QString inside = program.startsWith(m_installDir + "/") ? program.mid(m_installDir.size() + 1) : QString();
    const QString copy = PrivateInstallerDir() + "/" + inside;
    const CWinSystem::PathFacts unpacked = Inspect(copy);
    if (m_tempDir.isEmpty() || inside.isEmpty() || !unpacked.exists || unpacked.isLink) {
        ReportProblem(program + ": not started, this run has no private copy of it");
        return false;
    }
    // Nobody answers an installer's window in an unattended run (deployment tools run in a
    // session nobody sees): one that does not end is stopped and listed.
    const unsigned long timeLimitMs = m_consoleMode ? 1000ul * unsigned(g_driverTimeoutSeconds) : CWinSystem::NoTimeLimit;
    unsigned long exitCode = 0;
    switch (m_system->RunElevated(copy.toStdString(), parameters.toStdString(), timeLimitMs, &exitCode)) {
    case CWinSystem::Launched:
        if (CWinSystem::IsRestartExitCode(exitCode)) {
            m_restartRequired = true;
            ReportProblem(program + ": done; Windows must restart to finish it (exit code " + QString::number(exitCode)
                          + ")");
        }
        return true;
    case CWinSystem::TimedOut:
        ReportProblem(program + ": stopped, it had not ended after " + QString::number(g_driverTimeoutSeconds)
                      + " seconds");
        return false;
    case CWinSystem::NotTrusted:
        ReportProblem(program + ": not started, its signature does not verify");
        return false;
    case CWinSystem::Failed:
        ReportProblem(program + ": ended with exit code " + QString::number(exitCode));
        return false;
    default:
        ReportProblem(program + ": could not be started");
        return false;
    }
}

void CWinSetupManager::Uninstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_lastProblem.clear();
    m_missing.clear();
    if (!m_previousDir.isEmpty())
        m_installDir = m_previousDir;
    // A folder that is not there is not made or locked: then no swap of it can be left either.
    const bool installed = QFileInfo(HostPath(m_installDir)).isDir();
    if (installed && !LockInstallFolder(false))
        return;
    LoadReceipts();
    if (installed)
        RemoveLeftovers();
    ChooseInstalledApps();
    CSetupManager::Uninstall(consoleMode);
    UnregisterInstallation();
    // A shortcut goes with its program, and stays while that could not be removed.
    for (const int app : {Kestrel, Orbis, Orbis2, Quill, Nimbus})
        if (Chosen(app) && AppRemoved(app))
            RemoveShortcut(g_apps[app].selectedName);
    if (m_missing.isEmpty())
        EndWithMessage(GetTranslation(737));
    else
        EndWithMessage(GetTranslation(738) + MissingList(), Failed);
}

void CWinSetupManager::ChooseInstalledApps()
{
    for (int app = 0; app < AppCount; ++app) {
        QString recorded;
        if (RegGet(CWinSystem::LocalMachine, ShortcutsKey(), g_apps[app].key, recorded) && IsShortcutName(recorded))
            g_apps[app].selectedName = recorded;
        else if (g_apps[app].selectedName.isEmpty() && !AppRemoved(app))
            g_apps[app].selectedName = g_apps[app].key;
    }
}

bool CWinSetupManager::RegGet(CWinSystem::RootKey root, const QString &key, const QString &name, QString &out)
{
    std::string value = out.toStdString();
    const bool read = m_system->RegGet(root, key.toStdString(), name.toStdString(), &value);
    out = QString::fromStdString(value);
    return read;
}

void CWinSetupManager::RegSet(CWinSystem::RootKey root, const QString &key, const QString &name, const QString &text)
{
    m_system->RegSet(root, key.toStdString(), name.toStdString(), text.toStdString());
}

void CWinSetupManager::RegDelete(CWinSystem::RootKey root, const QString &key)
{
    m_system->RegDelete(root, key.toStdString());
}

void CWinSetupManager::RegisterInstallation()
{
    const int iconIndex = BrandIconIndex();
    const QString winDir = QString(m_installDir).replace('/', '\\');
    const QString dirSlash = winDir + "\\";
    for (int type = 0; type < int(std::size(DocumentTypes)); ++type) {
        if (!AppInstalled(DocumentTypes[type].app))
            continue;
        RegisterFileType(CWinSystem::LocalMachine, dirSlash, type, iconIndex);
        if (DocumentTypes[type].app == Quill)
            SetGpuPreference(dirSlash + "QUILL.exe");
    }
    // Apps & features and deployment tools run these command lines as they are: the program's
    // path is quoted, or a folder with a space would start whatever its first word names.
    const QString key = UninstallKey + g_brandName;
    const QString setupProgram = dirSlash + g_setupBaseName + ".exe";
    const QString uninstall = "\"" + setupProgram + "\" --uninstall";
    const QList<QPair<QString, QString>> values = {
        {"DisplayIcon", setupProgram + ",0"}, {"DisplayName", g_brandName},
        {"DisplayVersion", SuiteVersion()},   {"InstallDir", winDir},
        {"InstallLocation", winDir},          {"Publisher", g_brandName},
        {"UninstallDirectory", winDir},       {"UninstallString", uninstall},
        {"QuietUninstallString", uninstall + " --quiet"},
    };
    for (const auto &value : values)
        RegSet(CWinSystem::LocalMachine, key, value.first, value.second);
    m_system->RegSetNumber(CWinSystem::LocalMachine, key.toStdString(), "EstimatedSize", InstalledKiB());
    m_system->RegSetNumber(CWinSystem::LocalMachine, key.toStdString(), "NoModify", 1);
    m_system->RegSetNumber(CWinSystem::LocalMachine, key.toStdString(), "NoRepair", 1);
    SaveShortcutNames();
    m_system->NotifyAssociationsChanged();
}

// A preference of the user who works with the program: the one logged on in this session,
// whose hive is loaded, not the administrator the installer may run as.
void CWinSetupManager::SetGpuPreference(const QString &program)
{
    const QString user = QString::fromStdString(m_system->SessionUserSid());
    if (user.isEmpty()) {
        g_runLog.Write("No user is logged on in this session: the graphics preference of " + program + " is not set");
        return;
    }
    RegSet(CWinSystem::Users, user + "\\" + GpuPreferencesKey, program, "GpuPreference=2;");
}

// The version of the first application installed, in the suite's order: the suite's version
// as Apps & features shows it.
QString CWinSetupManager::SuiteVersion() const
{
    const QMap<QString, QString> versions = InstalledVersions();
    for (const AppInfo &app : g_apps)
        if (versions.contains(app.key))
            return versions.value(app.key);
    return QString();
}

// What the receipts list now (this run's swaps included), in KiB as Apps & features reads it.
quint32 CWinSetupManager::InstalledKiB() const
{
    CInstalledState now;
    now.SetFolder(m_installation.Folder());
    now.Load();
    qint64 bytes = 0;
    for (const CReceipt &receipt : now.Receipts())
        for (const CReceipt::Entry &entry : receipt.m_entries)
            if (entry.type == CReceipt::Entry::File && entry.size > 0)
                bytes += entry.size;
    return quint32(qMin<qint64>((bytes + 1023) / 1024, 0xFFFFFFFF));
}

// The brand file names the shortcuts; an uninstallation without the server finds them here.
void CWinSetupManager::SaveShortcutNames()
{
    for (const int app : {Kestrel, Orbis, Orbis2, Quill, Nimbus})
        if (AppInstalled(app))
            RegSet(CWinSystem::LocalMachine, ShortcutsKey(), g_apps[app].key, g_apps[app].selectedName);
}

void CWinSetupManager::RegisterFileType(CWinSystem::RootKey root, const QString &dirSlash, int type, int iconIndex)
{
    const DocumentType &doc = DocumentTypes[type];
    const QString path = dirSlash + doc.executable;
    const QString classes = ClassesKey + doc.identifier;
    RegSet(root, ClassesKey + doc.extension + "\\OpenWithProgIds", doc.identifier, QString());
    RegSet(root, classes, QString(), doc.description);
    RegSet(root, classes + "\\Defaulticon", QString(), path + "," + QString::number(iconIndex));
    RegSet(root, classes + "\\shell\\open\\command", QString(), "\"" + path + "\" \"%1\"");
    RegSet(root, ClassesKey + "Applications\\" + doc.executable + "\\SupportedTypes", doc.extension, QString());
}

void CWinSetupManager::UnregisterInstallation()
{
    RegDelete(CWinSystem::LocalMachine, ClassesKey + "VxInstallLog");
    RegDelete(CWinSystem::LocalMachine, UninstallKey + g_brandName);
    bool everyAppRemoved = true;
    for (int app = 0; app < AppCount; ++app)
        everyAppRemoved = everyAppRemoved && AppRemoved(app);
    if (everyAppRemoved)
        RegDelete(CWinSystem::LocalMachine, ShortcutsKey());
    for (int type = 0; type < int(std::size(DocumentTypes)); ++type)
        if (Chosen(DocumentTypes[type].app) && AppRemoved(DocumentTypes[type].app))
            UnregisterFileType(CWinSystem::LocalMachine, type);
    m_system->NotifyAssociationsChanged();
}

void CWinSetupManager::UnregisterFileType(CWinSystem::RootKey root, int type)
{
    const DocumentType &doc = DocumentTypes[type];
    RegDelete(CWinSystem::ClassesRoot, doc.extension);
    RegDelete(CWinSystem::ClassesRoot, doc.identifier);
    RegDelete(root, ClassesKey + doc.extension);
    RegDelete(root, ClassesKey + doc.identifier);
    RegDelete(root, ClassesKey + "Applications\\" + doc.executable);
}

// The executables list their icon groups "IDI_ICON1" to "IDI_ICON26" (brand row + 1) in the
// names' lexical order.
int CWinSetupManager::BrandIconIndex()
{
    static const QStringList groups = [] {
        QStringList names;
        for (int row = 1; row <= BrandCount; ++row)
            names << QString("IDI_ICON%1").arg(row);
        names.sort();
        return names;
    }();
    return groups.indexOf(QString("IDI_ICON%1").arg(g_brandIndex + 1));
}

// On the Public Desktop and in the brand's folder of the common Start menu.
void CWinSetupManager::CreateDesktopShortcuts()
{
    const int iconIndex = BrandIconIndex();
    const QString startMenu = StartMenuBrandFolder();
    QDir().mkpath(HostPath(startMenu));
    for (const QString &folder : {DesktopFolder(), startMenu}) {
        for (const int app : {Kestrel, Orbis, Orbis2, Quill})
            if (AppInstalled(app))
                CreateShortcut(m_installDir + "/" + WinApps[app].executable, folder, g_apps[app].selectedName, iconIndex);
        // The Nimbus executable does not carry the brands' icons.
        if (AppInstalled(Nimbus))
            CreateShortcut(m_installDir + "/" + WinApps[Nimbus].executable, folder, g_apps[Nimbus].selectedName,
                           g_brandIndex == 15 ? 1 : 0);
    }
}

QString CWinSetupManager::StartMenuBrandFolder() const
{
    return QString::fromStdString(m_system->StartMenuFolder()) + "/" + g_brandName;
}

void CWinSetupManager::CreateShortcut(const QString &target, const QString &folder, const QString &name, int iconIndex)
{
    const QString link = folder + "/" + name + ".lnk";
    if (!IsShortcutName(name)) {
        qDebug().noquote() << "CreateShortcut(" << link << "): the name is no file name";
        return;
    }
    if (!m_system->SaveShortcut(link.toStdString(), target.toStdString(), iconIndex))
        qDebug().noquote() << "CreateShortcut(" << link << "): the shortcut was not saved";
}
