#include "install/unix/CUnixSetupManager.h"

#include "install/BundleProgram.h"
#include "install/CZipHelper.h"
#include "install/PausePoint.h"
#include "install/unix/CArrivingArchive.h"
#include "install/unix/CPwdDlg.h"
#include "install/unix/ShellQuote.h"
#include "install/unix/SwapScript.h"
#include "ui/Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {
const int PasswordAttempts = 3;
const int MaxLoggedCommand = 300;
const int UnpackSlots = 2;

// Starts the process and hands it its input (none when null).
void StartWithInput(QProcess &process, const QByteArray &input)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
}

// How a process that has ended (or never started) ended.
CUnixSetupManager::CommandResult EndedResult(QProcess &process)
{
    CUnixSetupManager::CommandResult result;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.ok = process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0;
    return result;
}

CUnixSetupManager::CommandResult RunToEnd(QProcess &process, const QByteArray &input)
{
    StartWithInput(process, input);
    if (!process.waitForStarted(-1))
        return CUnixSetupManager::CommandResult();
    process.waitForFinished(-1);
    return EndedResult(process);
}

// sudo's own complaints, in English whatever the user's language.
QProcessEnvironment PlainLanguageEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    return env;
}
}  // namespace

// Archives are unpacked into folders of their own and merged one after the other, so two of
// them may be unpacked at once.
CUnixSetupManager::CUnixSetupManager()
{
    m_unpacker.SetSlotCount(UnpackSlots);
    connect(&m_downloader, &CDownloadManager::partialWritten, this, &CUnixSetupManager::OnPartialWritten);
    connect(&m_downloader, &CDownloadManager::partialRestarted, this, &CUnixSetupManager::DropArrivingArchive);
}

// A merge still running is waited for, with nothing reported back: the run ends here.
CUnixSetupManager::~CUnixSetupManager()
{
    if (!m_background)
        return;
    m_background->disconnect(this);
    m_background->waitForFinished(-1);
}

bool CUnixSetupManager::RunsAsRoot()
{
    return geteuid() == 0;
}

bool CUnixSetupManager::SudoNeedsNoPassword()
{
    return !RunCommand("sudo -k -n true && echo nopasswd").isEmpty();
}

bool CUnixSetupManager::SudoRefusesWithoutAsking()
{
    QProcess process;
    process.setProgram("sudo");
    process.setArguments({"-n", "-l"});
    process.setProcessEnvironment(PlainLanguageEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    const CommandResult result = RunToEnd(process, QByteArray());
    return !result.ok && result.err.contains("may not run sudo");
}

QString CUnixSetupManager::UserName()
{
    const struct passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

CUnixSetupManager::AdminAccess CUnixSetupManager::AskPassword()
{
    if (RunsAsRoot())
        return AccessGranted;
    if (SudoRefusesWithoutAsking())
        return SudoNotAllowed;
    for (int attempt = 0; attempt < PasswordAttempts; ++attempt) {
        CPwdDlg dialog(m_ownerWidget, UserName());
        dialog.SetWrongTry(attempt > 0);
        if (dialog.exec() != QDialog::Accepted)
            return PasswordCancelled;  // Cancel, Escape or the close button: not a wrong try
        const AdminAccess access = CheckPassword(dialog.m_passwordEdit->text());
        if (access != PasswordRefused)
            return access;  // granted, or sudo refuses this user whatever the password
    }
    return PasswordRefused;
}

CUnixSetupManager::AdminAccess CUnixSetupManager::CheckPassword(const QString &password)
{
    m_password = password.toUtf8();
    const CommandResult result = Execute("echo testpwd", true);
    if (!result.out.isEmpty())
        return AccessGranted;
    const bool notAllowed = result.err.contains("not in the sudoers") || result.err.contains("is not allowed to");
    return notAllowed ? SudoNotAllowed : PasswordRefused;
}

QByteArray CUnixSetupManager::RunSudo(const QString &commandLine)
{
    return Execute(commandLine, true).out;
}

QByteArray CUnixSetupManager::RunCommand(const QString &commandLine)
{
    return Execute(commandLine, false).out;
}

CUnixSetupManager::CommandResult CUnixSetupManager::Execute(const QString &commandLine, bool asAdmin)
{
    const CommandResult result = ExecuteUnlogged(commandLine, asAdmin);
    if (asAdmin)
        LogRootStep(commandLine, result);
    return result;
}

// One line per step run with administrator rights: the command (long ones shortened) and how it
// ended. The command lines hold paths and names only; the password never reaches them.
void CUnixSetupManager::LogRootStep(const QString &commandLine, const CommandResult &result)
{
    QString command = commandLine.simplified();
    if (command.size() > MaxLoggedCommand)
        command = command.left(MaxLoggedCommand) + " ...";
    QString outcome = "ok";
    if (!result.ok) {
        const QString complaint = QString::fromUtf8(result.err).trimmed().section('\n', 0, 0);
        outcome = "failed" + (complaint.isEmpty() ? QString() : ": " + complaint);
    }
    g_runLog.Write("Root step: " + command + " -> " + outcome);
}

CUnixSetupManager::CommandResult CUnixSetupManager::ExecuteUnlogged(const QString &commandLine, bool asAdmin)
{
    QProcess process;
    return RunToEnd(process, PrepareCommand(process, commandLine, asAdmin));
}

// Returns what the process is to read on its standard input (null: nothing).
QByteArray CUnixSetupManager::PrepareCommand(QProcess &process, const QString &commandLine, bool asAdmin) const
{
    if (!asAdmin || RunsAsRoot()) {
        process.setProgram("sh");
        process.setArguments({"-c", commandLine});
        process.setStandardInputFile(QProcess::nullDevice());
        return QByteArray();
    }
    // -k: sudo checks the typed password every time instead of trusting cached credentials.
    // -p '': no prompt text. The password goes to sudo's standard input only; the command's
    // shell then drops that input, so nothing left of it can reach the command.
    process.setProgram("sudo");
    process.setArguments({"-k", "-S", "-p", "", "sh", "-c", "exec </dev/null; " + commandLine});
    process.setProcessEnvironment(PlainLanguageEnvironment());
    return m_password + "\n";
}

// The process reports its end through the event loop; `done` runs there.
void CUnixSetupManager::ExecuteInBackground(const QString &commandLine, bool asAdmin,
                                            const std::function<void(const CommandResult &)> &done)
{
    m_background = std::make_unique<QProcess>();
    QProcess *process = m_background.get();
    const auto ended = [this, process, commandLine, asAdmin, done]() {
        const CommandResult result = EndedResult(*process);
        m_background.release()->deleteLater();
        if (asAdmin)
            LogRootStep(commandLine, result);
        done(result);
    };
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, ended);
    // A process that could not start never finishes (and may say so from within start());
    // any other error is followed by the end.
    connect(process, &QProcess::errorOccurred, this, [this, ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(this, ended, Qt::QueuedConnection);
    });
    StartWithInput(*process, PrepareCommand(*process, commandLine, asAdmin));
}

// A merge in the background ends before the staging folder it moves from may go, however long
// it takes (its work is local), and its item is recorded as it ended.
bool CUnixSetupManager::StopUnpacking(int waitMs)
{
    const bool stopped = CSetupManager::StopUnpacking(waitMs);
    if (m_background)
        m_background->waitForFinished(-1);  // reports the end from within
    return stopped;
}

QStringList CUnixSetupManager::RunScriptSudo(const QString &scriptPath)
{
    return RunScriptWith(scriptPath, true);
}

QStringList CUnixSetupManager::RunScript(const QString &scriptPath)
{
    return RunScriptWith(scriptPath, false);
}

// The scripts name each failed step in a status file of their own (their first argument), never
// on standard output: what their commands print (osascript's result, for one) only goes to the
// log, with the notes they write on standard error.
QStringList CUnixSetupManager::RunScriptWith(const QString &scriptPath, bool asAdmin)
{
    const QFileInfo script(scriptPath);
    const QString statusPath = script.path() + "/" + script.completeBaseName() + ".status";
    QStringList failed;
    if (CreateEmptyPrivateFile(statusPath)) {
        const CommandResult result =
            Execute("sh " + ShellQuote(scriptPath) + " " + ShellQuote(statusPath) + " 2>&1", asAdmin);
        LogCommandOutput(result.out + result.err);
        failed = ReadStepNames(statusPath);
        if (!result.ok && failed.isEmpty())
            failed << script.fileName();
    } else {
        ReportProblem("Cannot write " + statusPath + "; " + script.fileName() + " was not run");
        failed << script.fileName();
    }
    QFile::remove(statusPath);
    QFile::remove(scriptPath);
    g_runLog.Write("Script " + script.fileName() + ": "
                   + (failed.isEmpty() ? QString("every step done") : "failed steps: " + failed.join("; ")));
    return failed;
}

// A file of the previous run (or one someone put there) is replaced, never appended to.
bool CUnixSetupManager::CreateEmptyPrivateFile(const QString &path)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QStringList CUnixSetupManager::ReadStepNames(const QString &statusPath)
{
    QFile file(statusPath);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromUtf8(line.trimmed());
    return names;
}

void CUnixSetupManager::LogCommandOutput(const QByteArray &output)
{
    if (output.trimmed().isEmpty())
        return;
    std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
    if (!output.endsWith('\n'))
        std::fputc('\n', stderr);
    std::fflush(stderr);
    g_runLog.Write("Script output:\n" + QString::fromUtf8(output));
}

bool CUnixSetupManager::StaysStaged(const QString &archive)
{
    return QFileInfo(archive).fileName() == "Drivers.zip";
}

QString CUnixSetupManager::UnpackFolderFor(const QString &archive) const
{
    const QString name = QFileInfo(archive).fileName();
    if (name == "Qt.zip")
        return m_stageDir + "/runtime";
    if (name == "Drivers.zip")
        return m_stageDir + "/drivers";
    // Several archives may be unpacked at once: each into a folder of its own.
    return m_stageDir + "/unpacked-" + QFileInfo(archive).fileName();
}

void CUnixSetupManager::OnPartialWritten(qint64 bytesOnDisk)
{
    const QString name = QFileInfo(QUrl(m_downloader.m_file).path()).fileName();
    if (m_arriving && m_arriving->Name() != name)
        DropArrivingArchive();
    if (!m_arriving && name.endsWith(".zip") && !m_stageDir.isEmpty()) {
        const QString folder = UnpackFolderFor(name);
        QDir(folder).removeRecursively();
        const int descriptor = QDir().mkdir(folder) ? dup(m_downloader.PartialFileHandle()) : -1;
        if (descriptor < 0)
            return;  // the unpack after the transfer does it all
        m_arriving = std::make_shared<CArrivingArchive>(descriptor, name, folder, &m_unpacker.StopFlag());
    }
    if (m_arriving)
        m_arriving->Offer(bytesOnDisk);
}

void CUnixSetupManager::DropArrivingArchive()
{
    if (!m_arriving)
        return;
    m_arriving->Abort();
    QDir(m_arriving->Folder()).removeRecursively();
    m_arriving.reset();
}

// Unpacked in-process with the user's rights into the archive's own staging folder, which holds
// what was unpacked ahead while the archive arrived; a fresh CZipHelper per call, so the job
// shares nothing with this thread but the stop flag: a stop asked for meanwhile (an
// interruption) ends it at the next piece of data. What the package will place is listed (and
// its files hashed) here too, for its receipt.
CUnpackWorker::Job CUnixSetupManager::UnpackJob(const QString &archive) const
{
    const QString stageDir = m_stageDir;
    const QString folder = UnpackFolderFor(archive);
    const QString tree = PlacingTree(archive);
    const QPair<QString, QString> rename = RenameInStaging(archive);
    const bool listed = KeepsReceipts() && !StaysStaged(archive);
    QHash<QString, QString> programs;
    const bool bundles = ChecksBundlePrograms(archive, &programs);
    const std::atomic<bool> *stop = &m_unpacker.StopFlag();
    std::shared_ptr<CArrivingArchive> arriving;
    if (m_arriving && m_arriving->Name() == QFileInfo(archive).fileName() && m_arriving->Folder() == folder)
        arriving.swap(m_arriving);
    return [stageDir, folder, tree, rename, listed, bundles, programs, archive, stop, arriving]() {
        PausePoint("unpack:" + QFileInfo(archive).fileName());
        CZipAhead ahead;
        if (arriving) {
            ahead = arriving->Finish(QFileInfo(archive).size());
        } else {
            QDir(folder).removeRecursively();
            if (stageDir.isEmpty() || !QDir().mkdir(folder))
                return QString("cannot be unpacked");
        }
        CZipHelper zip;
        zip.SetStopFlag(stop);
        QString error;
        if (!zip.ExtractArchive(archive, folder, CZipHelper::UnixTree, &error, arriving ? &ahead : nullptr))
            return error.isEmpty() ? QString("cannot be unpacked") : error;
        PausePoint("unpacked:" + QFileInfo(archive).fileName());
        if (!rename.first.isEmpty() && !RenameStagedEntry(tree, rename.first, rename.second))
            return "holds no " + rename.first;
        const QStringList problems = bundles ? BundleProgramProblemsIn(tree, programs) : QStringList();
        if (!problems.isEmpty())
            return problems.join("; ");
        return listed ? WriteListing(tree, ListingPathFor(folder)) : QString();
    };
}

// The entries of an unpacked tree as a receipt without identity, for the placing that follows.
QString CUnixSetupManager::WriteListing(const QString &tree, const QString &listingPath)
{
    CReceipt listing;
    listing.m_package = QFileInfo(tree).fileName();
    listing.m_root = tree;
    QString error;
    if (!QFileInfo(tree).isDir() || QFileInfo(tree).isSymLink())
        return "holds no " + QFileInfo(tree).fileName() + " folder";
    if (!CReceipt::ListTree(tree, &listing.m_entries, &error))
        return error;
    QFile file(listingPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(listing.Compose()) < 0 || !file.flush())
        return "cannot list what it holds";
    return QString();
}

bool CUnixSetupManager::RenameStagedEntry(const QString &tree, const QString &from, const QString &to)
{
    const QFileInfo entry(tree + "/" + from);
    return entry.isFile() && !entry.isSymLink() && QFile::rename(entry.filePath(), tree + "/" + to);
}

QString CUnixSetupManager::ListingPathFor(const QString &unpackFolder)
{
    return unpackFolder + ".listing";
}

bool CUnixSetupManager::ChecksBundlePrograms(const QString &, QHash<QString, QString> *) const
{
    return false;
}

bool CUnixSetupManager::KeepsReceipts() const
{
    return !m_installation.Folder().isEmpty();
}

QPair<QString, QString> CUnixSetupManager::RenameInStaging(const QString &) const
{
    return {};
}

QString CUnixSetupManager::PlacingTree(const QString &archive) const
{
    return UnpackFolderFor(archive);
}

// Moved into place unless it stays staged for the scripts; the archive goes either way.
bool CUnixSetupManager::PlaceUnpacked(const QString &archive, const QString &error)
{
    if (!error.isEmpty() || StaysStaged(archive))
        return EndPlacing(archive, error);
    const QString name = QFileInfo(archive).fileName();
    CInstalledState::Swap swap;
    QString problem;
    const QString command = SwapStep(archive, &swap, &problem);
    if (command.isEmpty())
        return EndPlacing(archive, problem);
    PausePoint("merge:" + name);
    const bool moved = Execute(command, ScriptsRunAsAdmin()).ok;
    PausePoint("merged:" + name);
    return EndPlacing(archive, EndSwap(swap, moved));
}

// The same, with the swap in the background: the transfers go on meanwhile.
void CUnixSetupManager::StartPlacing(int index, const QString &archive, const QString &error)
{
    if (!error.isEmpty() || StaysStaged(archive)) {
        CSetupManager::StartPlacing(index, archive, error);
        return;
    }
    const QString name = QFileInfo(archive).fileName();
    CInstalledState::Swap swap;
    QString problem;
    const QString command = SwapStep(archive, &swap, &problem);
    if (command.isEmpty()) {
        CSetupManager::StartPlacing(index, archive, problem);
        return;
    }
    PausePoint("merge:" + name);
    ExecuteInBackground(command, ScriptsRunAsAdmin(), [this, index, archive, name, swap](const CommandResult &result) {
        PausePoint("merged:" + name);
        PlacedInBackground(index, EndPlacing(archive, EndSwap(swap, result.ok)));
    });
}

// Ctrl-C in a terminal (or its hangup) reaches the whole process group: the swap's commands
// ignore it and end their work, which the installer waits for before it cleans up. Without
// receipts the unpacked tree is merged as it is.
QString CUnixSetupManager::SwapStep(const QString &archive, CInstalledState::Swap *swap, QString *problem) const
{
    const QString tree = PlacingTree(archive);
    const QString root = PlacingRoot(archive);
    const QString trap = "trap '' INT HUP; ";
    if (!KeepsReceipts())
        return trap + MoveIntoPlaceCommand(tree, root);
    CReceipt listing;
    if (!listing.Load(ListingPathFor(UnpackFolderFor(archive)), problem)) {
        *problem = "cannot be placed: " + *problem;
        return QString();
    }
    CReceipt receipt = NewReceipt(QFileInfo(archive).fileName(), root);
    receipt.m_entries = listing.m_entries;
    if (!m_installation.PrepareSwap(m_stageDir, tree, receipt, swap, problem)) {
        *problem = "cannot be placed: " + *problem;
        return QString();
    }
    return trap + HandOverCommand(tree) + SwapCommand(*swap, tree);
}

// A swap that failed is undone at once: the installed version stays whole. One that failed only
// in its last steps (the backup's removal), after its receipt was installed, is finished instead.
// The problem, if any.
QString CUnixSetupManager::EndSwap(const CInstalledState::Swap &swap, bool swapped)
{
    if (swapped || swap.journal.isEmpty())
        return swapped ? QString() : NotMovedText();
    if (CInstalledState::SwapCompleted(swap)) {
        Execute(FinishSwapCommand(swap), ScriptsRunAsAdmin());
        return QString();
    }
    if (!UndoSwap(swap))
        ReportProblem("An update of " + swap.package + " could not be undone; the next run finishes it");
    return NotMovedText();
}

bool CUnixSetupManager::UndoSwap(const CInstalledState::Swap &swap)
{
    QString added, error;
    if (!m_installation.PrepareUndo(swap, &added, &error)) {
        ReportProblem(error);
        return false;
    }
    return Execute("trap '' INT HUP; " + UndoSwapCommand(swap, added), ScriptsRunAsAdmin()).ok;
}

// An item that did not get into place is reported and its unpack folder goes; the archive goes
// either way.
bool CUnixSetupManager::EndPlacing(const QString &archive, const QString &problem)
{
    if (!problem.isEmpty()) {
        ItemProblem(QFileInfo(archive).fileName(), problem);
        QDir(UnpackFolderFor(archive)).removeRecursively();
    }
    QFile::remove(archive);
    return problem.isEmpty();
}

QString CUnixSetupManager::NotMovedText() const
{
    return "could not be moved into " + m_installDir;
}

QString CUnixSetupManager::MoveIntoPlaceCommand(const QString &tree, const QString &destination) const
{
    return HandOverCommand(tree) + MergeCommand(tree, destination);
}

QString CUnixSetupManager::HandOverCommand(const QString &) const
{
    return QString();
}

QString CUnixSetupManager::MergeCommand(const QString &tree, const QString &destination)
{
    return ::MergeCommand(tree, destination);
}

void CUnixSetupManager::RemoveLeftovers()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    for (const QString &folder : CRunFolderLock::RemoveDeadFolders(temp, "VxSetupTemp-"))
        ReportProblem("Removed the temporary folder of an interrupted run: " + folder);
    RecoverInterruptedSwaps();
    RemoveStaleStaging();
}

// A swap whose receipt was installed is finished; any other is undone, so that each package is
// wholly the version before or wholly the new one.
void CUnixSetupManager::RecoverInterruptedSwaps()
{
    // Only what root or this user left: another user's folder (a former administrator's) could
    // hold anything, and root would act on it.
    const QString parent = GetInstallDirParent();
    QStringList folders;
    for (const QFileInfo &folder :
         QDir(parent).entryInfoList(StaleStagingPatterns(), QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
        if (folder.ownerId() == 0 || folder.ownerId() == getuid())
            folders << folder.filePath();
    if (folders.isEmpty())
        return;
    TakeOverPlanFiles(folders);
    const auto rootOf = [this](const QString &package) { return PlacingRoot(package); };
    for (const QString &folder : qAsConst(folders)) {
        for (const CInstalledState::Swap &swap : CInstalledState::InterruptedSwaps(folder)) {
            if (!m_installation.Belongs(swap, rootOf)) {
                ReportProblem("Ignored the journal " + swap.journal + ": it is not this installation's");
            } else if (CInstalledState::SwapCompleted(swap)) {
                Execute(FinishSwapCommand(swap), ScriptsRunAsAdmin());
                ReportProblem("Finished the interrupted update of " + swap.package);
            } else if (CInstalledState::SwapOvertaken(swap)) {
                Execute(FinishSwapCommand(swap), ScriptsRunAsAdmin());
                ReportProblem("Dropped the interrupted update of " + swap.package + ": a later run placed it since");
            } else if (UndoSwap(swap)) {
                ReportProblem("Undid the interrupted update of " + swap.package + "; the version before it was kept");
            } else {
                ReportProblem("The interrupted update of " + swap.package + " could not be undone; its staging "
                              "folder " + folder + " is kept for the next run");
                m_unfinishedStaging << folder;
            }
        }
    }
}

bool CUnixSetupManager::HoldsJournal(const QString &stagingFolder)
{
    return !QDir(stagingFolder).entryList({"*.journal"}, QDir::Files | QDir::Hidden).isEmpty();
}

void CUnixSetupManager::TakeOverPlanFiles(const QStringList &) {}

// Another run of this user cleaning up may remove a folder just made before it is locked: then
// a new one is made.
void CUnixSetupManager::CreateTempDir()
{
    for (int attempt = 0; attempt < 3 && !m_tempDirLock.Held(); ++attempt) {
        CSetupManager::CreateTempDir();
        if (m_tempDir.isEmpty() || m_tempDirLock.Lock(m_tempDir))
            return;
        m_tempDir.clear();
    }
}

void CUnixSetupManager::RemoveTempDir()
{
    // A swap of this run that could not be undone keeps its staging folder for the next run.
    if (!m_stageDir.isEmpty() && HoldsJournal(m_stageDir)) {
        ReportProblem("Kept the staging folder " + m_stageDir + ": an update in it could not be undone");
        m_unfinishedStaging << m_stageDir;
    }
    DropArrivingArchive();
    CSetupManager::RemoveTempDir();
    m_tempDirLock.Release();
}

void CUnixSetupManager::ReadInstallLog(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int equals = line.indexOf('=');
        if (equals > 0 && line.left(equals) == "Path")
            m_previousDir = line.mid(equals + 1);
        else if (equals > 0 && line.left(equals) == "Manifest")
            ReadAcceptedSerial(line.mid(equals + 1));
    }
}

// "SERIAL URL": the highest manifest serial taken from the server at URL.
void CUnixSetupManager::ReadAcceptedSerial(const QString &value)
{
    bool number = false;
    const qint64 serial = value.section(' ', 0, 0).toLongLong(&number);
    const QString url = value.section(' ', 1);
    if (number && serial >= 0 && !url.isEmpty())
        m_acceptedSerials[url] = qMax(serial, m_acceptedSerials.value(url, -1));
}

QStringList CUnixSetupManager::InstallLogLines() const
{
    QStringList lines = {"Path=" + m_installDir};
    const QMap<QString, qint64> serials = SerialsToKeep();
    for (auto it = serials.constBegin(); it != serials.constEnd(); ++it) {
        // A line break in the server's address would add lines of its own.
        if (!it.key().contains('\n') && !it.key().contains('\r'))
            lines << QString("Manifest=%1 %2").arg(it.value()).arg(it.key());
    }
    return lines;
}

void CUnixSetupManager::RunWrittenScript(const QString &path, bool written, bool asAdmin)
{
    if (!written) {
        ReportProblem("Cannot write " + path + "; its steps were not run");
        QFile::remove(path);
        m_missing << QFileInfo(path).fileName();
        return;
    }
    m_missing << (asAdmin ? RunScriptSudo(path) : RunScript(path));
}

void CUnixSetupManager::CleanPrevious()
{
    const QString problem = InstallFolderProblem();
    if (!problem.isEmpty()) {
        ReportProblem("Nothing was removed: " + problem);
        m_missing << "cleanup (" + problem + ")";
        return;
    }
    // After an earlier run in this process the temporary folder is gone; the script lives there.
    CreateTempDir();
    const QString script = m_tempDir + "/cleanup.sh";
    RunWrittenScript(script, !m_tempDir.isEmpty() && WriteCleanupScript(script), ScriptsRunAsAdmin());
}

void CUnixSetupManager::RunPostInstall()
{
    PausePoint("postinstall");
    const QString script = m_tempDir + "/postinstall.sh";
    RunWrittenScript(script, WritePostInstallScript(script), ScriptsRunAsAdmin());
}

bool CUnixSetupManager::InstallFolderUsable()
{
    const QString problem = InstallFolderProblem();
    if (problem.isEmpty())
        return true;
    ReportProblem("The install folder cannot be used: " + problem);
    EndWithMessage(GetTranslation(738) + "\n\nThe install folder cannot be used: " + problem, Failed);
    return false;
}

void CUnixSetupManager::EndUninstall()
{
    if (m_missing.isEmpty())
        EndWithMessage(GetTranslation(737));
    else
        EndWithMessage(GetTranslation(738) + MissingList(), Failed);
}

// Each receipt's entries go (files and links, then folders that are empty: a user's file stays
// with its folder), then the receipt itself; what is left is named in the log.
void CUnixSetupManager::RemoveInstalledPackages()
{
    if (!m_installation.HasReceipts())
        return;
    CreateTempDir();
    for (const CReceipt &receipt : m_installation.Receipts()) {
        const QString list = m_tempDir + "/" + receipt.m_package + ".remove";
        QString error;
        // A package placed in a folder of its own (the runtime's /usr/local/lib/Qt) takes it along
        // when nothing else is left in it.
        const QString ownRoot = receipt.m_root == m_installDir
                                    ? QString()
                                    : " && { rmdir -- " + ShellQuote(receipt.m_root) + " 2>/dev/null; true; }";
        const bool removed = CInstalledState::WritePathList(list, receipt.RemovalOrder(), &error)
                             && Execute(RemoveListedCommand(receipt.m_root, list) + " && rm -f -- "
                                            + ShellQuote(m_installation.ReceiptPath(receipt.m_package)) + ownRoot,
                                        ScriptsRunAsAdmin())
                                    .ok;
        if (removed)
            m_removed << receipt.m_package;
        else
            m_missing << "not removed: " + receipt.m_package;
        for (const CReceipt::Entry &entry : receipt.m_entries)
            if (entry.type == CReceipt::Entry::Folder && QFileInfo::exists(receipt.m_root + "/" + entry.path))
                g_runLog.Write("Left in place (it holds files the installation did not place): " + receipt.m_root + "/"
                               + entry.path);
    }
    RemoveTempDir();
}
