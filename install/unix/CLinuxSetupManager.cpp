#include "install/unix/CLinuxSetupManager.h"

#include "branding/SharedState.h"
#include "install/CHighWaterMark.h"
#include "install/unix/DesktopEntryText.h"
#include "install/unix/ScriptText.h"
#include "install/unix/ShellQuote.h"
#include "install/unix/SwapScript.h"
#include "ui/Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Per-application names on Linux, in the order of g_apps.
struct LinuxApp
{
    QString low;  // menu entry base name
    QString mix;  // launcher script and icon base name
    QString exe;  // program file
    QString package;
};

const LinuxApp LinuxApps[AppCount] = {
    {"kestrel", "Kestrel", "Kestrel", "Kestrel.zip"},
    {"orbis", "Orbis", "Orbis", "Orbis.zip"},
    {"orbis2", "Orbis2", "Orbis2", "Orbis2.zip"},
    {"quill", "Quill", "QUILL", "QUILL.zip"},
    {"nimbus", "Nimbus", "Nimbus", "Nimbus.zip"},
    {"vesper", "Vesper", "Vesper", "Vesper.zip"},
};

// USB vendor/product pairs of the maker's interfaces (STMicroelectronics and FTDI controllers).
const char *const UdevRules[] = {
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0483\", ATTRS{idProduct}==\"a7e1\", MODE=\"0666\"\n",
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d0\", MODE=\"0666\"\n",
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d1\", MODE=\"0666\"\n",
};

const QString LauncherLibraryPath = "LD_LIBRARY_PATH=/usr/local/lib/Qt/5.14.2/gcc_64/lib:/usr/local/lib ";

// Why another user could change this existing folder on the way to the install folder (or swap
// it for a link), or an empty text. A link is fine when root made it and it leads to such a
// folder.
QString ChangeableByOthers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (lstat(name.constData(), &st) != 0)
        return QString();
    if (S_ISLNK(st.st_mode) && st.st_uid != 0)
        return path + " is a link made by another user";
    if (stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return path + " may be changed by users other than root";
    return QString();
}

// Shell tests that a path is a real file (or folder) and not a link: what a package unpacked is
// checked before root acts on it, so a link in its place turns no root step elsewhere.
QString IsRealFile(const QString &quoted)
{
    return "[ -f " + quoted + " ] && [ ! -h " + quoted + " ]";
}

QString IsRealFolder(const QString &quoted)
{
    return "[ -d " + quoted + " ] && [ ! -h " + quoted + " ]";
}

// Makes an existing install folder root's alone before anything is removed or placed in it: an
// older installer left it open to everyone. Two passes, so that nothing another user made while
// the first pass ran stays theirs, and nothing can be made once a folder is closed.
QString TakeOverCommand(const QString &quotedDir)
{
    const QString pass = "chown -R -h root:root " + quotedDir + " && chmod -R go-w,ug-s " + quotedDir;
    return "if [ -d " + quotedDir + " ] && [ ! -h " + quotedDir + " ]; then " + pass + " && " + pass + "; fi";
}

bool Selected(int app)
{
    return !g_apps[app].selectedName.isEmpty();
}

}  // namespace

CLinuxSetupManager::CLinuxSetupManager()
{
    m_installDir = "/usr/local/bin/" + g_brandName;
}

QString CLinuxSetupManager::InstallLogPath()
{
    return "/usr/local/" + g_brandName + ".log";
}

// Root's runs log where the system's services do; a user's runs in the user's state folder.
QString CLinuxSetupManager::RunLogFolder() const
{
    if (RunsAsRoot())
        return "/var/log/vxsetup";
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (QDir::isAbsolutePath(state) ? state : QDir::homePath() + "/.local/state") + "/vxsetup";
}

QString CLinuxSetupManager::ReceiptFolder() const
{
    return "/var/lib/vxsetup/" + g_brandKey;
}

QStringList CLinuxSetupManager::PackagesOf(int app) const
{
    if (app == Vesper)
        return {"Vesper.zip", "Vesper_Data.zip"};
    return {LinuxApps[app].package};
}

// Root's steps work in the install folder by its path; if another user could swap a folder on
// the way for a link, they would land elsewhere (a shared place such as /tmp is refused). The
// install folder itself may exist with any owner: the installation takes it over.
QString CLinuxSetupManager::InstallFolderProblem() const
{
    if (!m_installDir.startsWith('/'))
        return m_installDir + " is not an absolute path";
    const QStringList steps = m_installDir.split('/');
    if (steps.contains(".") || steps.contains(".."))
        return m_installDir + " has \".\" or \"..\" in it";
    QString path;
    QString problem = ChangeableByOthers("/");
    const QStringList parts = m_installDir.split('/', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size() && problem.isEmpty(); ++i) {
        path += "/" + parts[i];
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return QString();  // root makes the rest
        problem = ChangeableByOthers(path);
    }
    const QFileInfo target(m_installDir);
    if (problem.isEmpty() && target.isSymLink() && target.ownerId() != 0)
        problem = m_installDir + " is a link made by another user";
    if (problem.isEmpty() && target.exists() && !target.isDir())
        problem = m_installDir + " is not a folder";
    if (problem.isEmpty() && target.isDir() && !IsOurInstallation())
        problem = m_installDir + " holds other files: choose a new or an empty folder";
    return problem;
}

// The installation takes its folder over (root's, closed to others): only a folder that is
// empty or holds an installation of this brand, never one with other software in it. The
// marker, root's own file written before anything else is placed, tells an interrupted first
// installation from a foreign folder; older installations have the version file or the
// installer.
bool CLinuxSetupManager::IsOurInstallation() const
{
    const QDir dir(m_installDir);
    struct stat marker {};
    const bool marked = lstat(QFile::encodeName(m_installDir + "/" + MarkerName()).constData(), &marker) == 0
                        && S_ISREG(marker.st_mode) && marker.st_uid == 0;
    return marked || dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
           || dir.exists("Versions.ini") || dir.exists(g_setupBaseName);
}

QString CLinuxSetupManager::MarkerName()
{
    return ".vxsetup-" + g_brandKey;
}

// One root step makes or takes over the install folder and writes, before anything else is
// placed there, the marker and the lock file: root's regular files, 0644, never a link. One
// that is there already as such stays the same file (another run may hold the lock); anything
// else at the name (a link, a hard link another user made in a folder left open) is replaced,
// never changed in place.
QString CLinuxSetupManager::PrepareInstallLock(bool makeFolder)
{
    const QString inst = ShellQuote(m_installDir);
    const QString lock = m_installDir + "/.vxsetup-" + g_brandKey + ".lock";
    QString files;
    for (const QString &path : {m_installDir + "/" + MarkerName(), lock}) {
        const QString file = ShellQuote(path);
        files += " && { " + IsRealFile(file) + " && [ \"$(stat -c '%u %h %a' -- " + file + ")\" = '0 1 644' ] || { rm -rf -- "
                 + file + " && install -m 0644 -o root -g root /dev/null " + file + "; }; }";
    }
    const QString folder = makeFolder ? "mkdir -p -- " + inst + " && " : IsRealFolder(inst) + " && ";
    // Two runs started together take turns here (a lock on the parent folder, or on / while the
    // parent is not there yet), so neither finds the other's lock file half made and replaces it.
    const QString parent = QFileInfo(GetInstallDirParent()).isDir() ? GetInstallDirParent() : QString("/");
    const QString turns = "exec 9<" + ShellQuote(parent) + " && flock 9 && ";
    const CommandResult made = Execute(turns + folder + TakeOverCommand(inst) + " && chown root:root " + inst + " && chmod 0755 "
                                           + inst + files,
                                       true);
    if (!made.ok) {
        ReportProblem("Cannot prepare the install folder " + m_installDir + ": " + QString::fromUtf8(made.err).trimmed());
        return QString();
    }
    return lock;
}

// Staging folders of this install folder that no run uses: the install folder's lock is held.
void CLinuxSetupManager::RemoveStaleStaging()
{
    QString paths, kept;
    for (const QString &pattern : StaleStagingPatterns())
        paths += " " + ShellQuote(GetInstallDirParent() + "/") + pattern;  // the pattern's ? stay unquoted
    for (const QString &folder : qAsConst(m_unfinishedStaging))
        kept += "case \"$d\" in " + ShellQuote(folder) + ") continue ;; esac; ";
    const CommandResult removed = Execute("for d in" + paths + "; do " + kept + IsRealFolder("\"$d\"")
                                              + " && rm -rf -- \"$d\" && echo \"$d\"; done; true",
                                          true);
    for (const QByteArray &line : removed.out.split('\n'))
        if (!line.isEmpty())
            ReportProblem("Removed the staging folder of an interrupted run: " + QString::fromUtf8(line));
}

void CLinuxSetupManager::MakeDir(const QString &path)
{
    RunSudo("mkdir -p " + ShellQuote(path));
}

void CLinuxSetupManager::RemoveDir(const QString &path)
{
    RunSudo("rm -rf -- " + ShellQuote(path));
}

// Placed as root, readable by everyone; the source in the private temporary folder goes.
bool CLinuxSetupManager::MovePath(const QString &from, const QString &to)
{
    const bool ok = Execute("install -m 0644 -T -- " + ShellQuote(from) + " " + ShellQuote(to), true).ok;
    QFile::remove(from);
    return ok;
}

// Handed to root first, then moved into place as root.
QString CLinuxSetupManager::HandOverCommand(const QString &tree) const
{
    return "chown -R -h 0:0 " + ShellQuote(tree) + " && ";
}

// The runtime libraries are the Qt folder of their package, placed as /usr/local/lib/Qt.
QString CLinuxSetupManager::PlacingRoot(const QString &archive) const
{
    return QFileInfo(archive).fileName() == "Qt.zip" ? QString("/usr/local/lib/Qt") : CSetupManager::PlacingRoot(archive);
}

QString CLinuxSetupManager::PlacingTree(const QString &archive) const
{
    return QFileInfo(archive).fileName() == "Qt.zip" ? UnpackFolderFor(archive) + "/Qt" : CUnixSetupManager::PlacingTree(archive);
}

// The installer arrives as "Setup" and is placed under the brand's name.
QPair<QString, QString> CLinuxSetupManager::RenameInStaging(const QString &archive) const
{
    if (QFileInfo(archive).fileName() == "Setup.zip")
        return {"Setup", g_setupBaseName};
    return {};
}

// Staging folders are private to the user whose run made them: their plan files (not what they
// hold) become this user's, so that this run can read them.
void CLinuxSetupManager::TakeOverPlanFiles(const QStringList &stagingFolders)
{
    const QString owner = QString("%1:%2").arg(getuid()).arg(getgid());
    QStringList steps;
    for (const QString &folder : stagingFolders) {
        const QString quoted = ShellQuote(folder);
        steps << IsRealFolder(quoted) + " && chown -h " + owner + " " + quoted + " && for f in " + quoted + "/*.journal "
                     + quoted + "/*.receipt " + quoted + "/*.retire; do " + IsRealFile("\"$f\"") + " && chown -h " + owner
                     + " \"$f\"; done";
    }
    Execute(steps.join("; ") + "; true", true);
}

// Gathered for PlaceGatheredItems: one root step for all of them instead of one each.
bool CLinuxSetupManager::CopyPackage(const QString &from, const QString &to)
{
    m_itemsToPlace << qMakePair(from, to);
    return true;
}

// The install folder belongs to root; install(1) replaces what is there, never through a link,
// keeping the fetched file's time for its receipt. An item that could not be placed is missing
// after all.
void CLinuxSetupManager::PlaceGatheredItems()
{
    if (m_itemsToPlace.isEmpty())
        return;
    QStringList steps;
    for (const auto &item : qAsConst(m_itemsToPlace))
        steps << "install -p -m 0644 -T -- " + ShellQuote(item.first) + " " + ShellQuote(item.second) + " || echo "
                     + ShellQuote(QFileInfo(item.second).fileName());
    const CommandResult result = Execute(steps.join("; "), true);
    QStringList failed = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    if (result.out.isEmpty() && !result.ok)
        for (const auto &item : qAsConst(m_itemsToPlace))
            failed << QFileInfo(item.second).fileName();
    for (const QString &name : qAsConst(failed)) {
        ReportProblem(name + ": could not be placed in " + m_installDir);
        m_installed.removeAll(name);
        m_missing << name;
        m_itemsToPlace.erase(std::remove_if(m_itemsToPlace.begin(), m_itemsToPlace.end(),
                                            [&name](const QPair<QString, QString> &item) {
                                                return QFileInfo(item.second).fileName() == name;
                                            }),
                             m_itemsToPlace.end());
    }
    const QStringList receipts = GatheredReceiptCommands();
    if (!receipts.isEmpty() && !Execute(receipts.join(" && "), true).ok)
        ReportProblem("The receipts of " + m_installDir + "'s small items could not be written");
    m_itemsToPlace.clear();
}

// Each item is a package of one file, as the fetched file was placed.
QStringList CLinuxSetupManager::GatheredReceiptCommands()
{
    QStringList commands;
    for (const auto &item : qAsConst(m_itemsToPlace)) {
        const QString name = QFileInfo(item.second).fileName();
        CReceipt receipt = NewReceipt(name, m_installDir);
        CReceipt::Entry entry;
        QString error;
        if (!CReceipt::Describe(item.first, name, &entry, &error))
            continue;
        entry.mode = 0644;
        receipt.m_entries = {entry};
        const QString staged = m_tempDir + "/" + name + ".receipt";
        QFile file(staged);
        if (!file.open(QIODevice::WriteOnly) || file.write(receipt.Compose()) < 0 || !file.flush())
            continue;
        commands << InstallReceiptCommand(staged, m_installation.ReceiptPath(name));
    }
    return commands;
}

void CLinuxSetupManager::LoadInstallLog()
{
    ReadInstallLog(InstallLogPath());
}

void CLinuxSetupManager::SaveInstallLog()
{
    // /usr/local belongs to root: written through sudo unless the installer is root already.
    const QString command =
        "umask 022; printf '%s' " + ShellQuote(InstallLogLines().join('\n')) + " > " + ShellQuote(InstallLogPath());
    if (!Execute(command, true).ok)
        m_missing << "install log " + InstallLogPath();
    SaveHighWaterMark();
}

// Beside the receipts, as root: replaced by one rename, so a killed run leaves the old mark or
// the new one, never a damaged one.
void CLinuxSetupManager::SaveHighWaterMark()
{
    const QByteArray text = HighWaterMarkToWrite();
    if (text.isEmpty())
        return;
    const QString mark = ShellQuote(HighWaterMarkPath());
    const QString command = "umask 022 && mkdir -p -- " + ShellQuote(QFileInfo(ReceiptFolder()).path()) + " && printf '%s' "
                            + ShellQuote(QString::fromLatin1(text)) + " > " + mark
                            + ".new && mv -f -- " + mark + ".new " + mark;
    if (!Execute(command, true).ok)
        m_missing << "high-water mark " + HighWaterMarkPath();
}

// An install folder an older installer left open is made root's alone before the cleanup
// removes anything in it. An installation with receipts loses nothing before its replacement
// has arrived (each package's swap retires what it no longer holds); its uninstallation removes
// what the receipts list and then, by their exact names, the files the installer wrote.
void CLinuxSetupManager::CleanPrevious()
{
    if (m_installation.HasReceipts() && !UninstallRun())
        return;
    if (InstallFolderProblem().isEmpty() && !Execute(TakeOverCommand(ShellQuote(m_installDir)), true).ok) {
        ReportProblem("Nothing was removed: " + m_installDir + " could not be closed to other users");
        m_missing << "cleanup (" + m_installDir + " could not be closed to other users)";
        return;
    }
    CUnixSetupManager::CleanPrevious();
}

void CLinuxSetupManager::InstallDrivers()
{
    const QString script = m_tempDir + "/installdrivers.sh";
    RunWrittenScript(script, WriteUdevRules() && WriteDriversScript(script), true);
}

void CLinuxSetupManager::RemoveTempDir()
{
    CUnixSetupManager::RemoveTempDir();
    // The staging folder lies in a folder of root's: only root can take it away.
    if (!m_stageDir.isEmpty() && !m_unfinishedStaging.contains(m_stageDir)
        && !Execute("rm -rf -- " + ShellQuote(m_stageDir), true).ok)
        ReportProblem("Could not remove the staging folder " + m_stageDir);
    m_stageDir.clear();
}

CUnixSetupManager::AdminAccess CLinuxSetupManager::ObtainAdminRights(bool consoleMode)
{
    if (!consoleMode)
        return AskPassword();
    // Unattended: nobody can type a password, so sudo must need none (or we are root).
    return RunsAsRoot() || SudoNeedsNoPassword() ? AccessGranted : PasswordRefused;
}

void CLinuxSetupManager::EndWithoutRights(AdminAccess access)
{
    if (access == PasswordCancelled) {
        EndWithMessage(GetTranslation(909), Failed);  // the user chose not to go on
        return;
    }
    if (m_consoleMode)
        ReportProblem("This installation needs administrator rights: run it as root, or as a user whom sudo "
                      "lets run commands without a password.");
    if (m_consoleMode && access == PasswordRefused)
        EndWithMessage(GetTranslation(929), InvalidPassword);  // no password was asked
    else if (access == SudoNotAllowed)
        EndWithMessage(GetTranslation(907), InvalidPassword);
    else
        EndWithMessage(GetTranslation(736), InvalidPassword);
}

void CLinuxSetupManager::StartInstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_lastProblem.clear();
    const AdminAccess access = ObtainAdminRights(consoleMode);
    if (access != AccessGranted) {
        EndWithoutRights(access);
        return;
    }
    if (!InstallFolderUsable() || !LockInstallFolder(true))
        return;
    LoadReceipts();
    RemoveLeftovers();
    CSetupManager::StartInstall(consoleMode);
    m_itemsToPlace.clear();
    if (!PrepareInstallFolder()) {
        FinishInstall(false);
        return;
    }
    QueueLinuxPackages();
    BeginDownloads();
}

// Beside the install folder (made and taken over with the lock), on the same file system, a
// staging folder private to the installing user.
bool CLinuxSetupManager::PrepareInstallFolder()
{
    const QString owner = QString("%1:%2").arg(getuid()).arg(getgid());
    const CommandResult made = Execute("umask 077 && d=$(mktemp -d " + ShellQuote(StagePrefix() + "XXXXXX") + ") && chown "
                                           + owner + " \"$d\" && echo \"$d\"",
                                       true);
    m_stageDir = made.ok ? QString::fromUtf8(made.out).trimmed() : QString();
    if (m_stageDir.isEmpty())
        ReportProblem("Cannot prepare the install folder " + m_installDir + ": " + QString::fromUtf8(made.err).trimmed());
    return !m_stageDir.isEmpty();
}

void CLinuxSetupManager::QueueLinuxPackages()
{
    const QString packages = g_serverBaseUrl + "Lin/";
    if (g_installSoftware) {
        m_queue << packages + "Qt.zip";
        for (int app = 0; app < AppCount; ++app) {
            if (!Selected(app))
                continue;
            m_queue << packages + LinuxApps[app].package;
            if (app == Vesper)
                m_queue << packages + "Vesper_Data.zip";
            else
                m_queue << g_serverBaseUrl + "OEM/" + g_brandKey + "/" + LinuxApps[app].mix + ".ico";
        }
        m_queue << packages + "Setup.zip";
    }
    if (g_installDrivers)
        m_queue << packages + "Drivers.zip";
}

// Only what arrived is tied into the system: no launcher, menu entry or link for a program
// whose package failed, no driver step without the drivers.
void CLinuxSetupManager::FinishInstall(bool ok)
{
    PlaceGatheredItems();
    const bool anythingInstalled = !m_installed.isEmpty();
    if (ok && anythingInstalled) {
        emit message(GetTranslation(731));
        if (g_installSoftware) {
            if (WriteLaunchersAndEntries())
                RunPostInstall();
            else
                m_missing << "launchers and menu entries";
        }
        if (g_installDrivers && ItemInstalled("Drivers.zip"))
            InstallDrivers();
    }
    CSetupManager::FinishInstall(ok);
}

bool CLinuxSetupManager::WriteLaunchersAndEntries()
{
    bool written = true;
    for (int app = 0; app < AppCount; ++app) {
        if (!AppInstalled(app) || app == Vesper)
            continue;
        written = WriteDesktopEntry(app) && written;
        written = WriteLauncher(m_tempDir + "/" + LinuxApps[app].mix + ".sh", LinuxApps[app].exe) && written;
    }
    if (ItemInstalled("Setup.zip"))
        written = WriteLauncher(m_tempDir + "/" + g_setupBaseName + ".sh", g_setupBaseName) && written;
    return written;
}

void CLinuxSetupManager::Uninstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_lastProblem.clear();
    const AdminAccess access = ObtainAdminRights(consoleMode);
    if (access != AccessGranted) {
        EndWithoutRights(access);
        return;
    }
    m_missing.clear();
    if (!m_previousDir.isEmpty())
        m_installDir = m_previousDir;
    // A folder that is not there or cannot be used is not made or locked; the cleanup says why,
    // and nothing is removed or recovered as root by a way another user could change.
    const bool usable = InstallFolderProblem().isEmpty();
    if (usable && QFileInfo(m_installDir).isDir() && !LockInstallFolder(false))
        return;
    if (usable) {
        LoadReceipts();
        RemoveLeftovers();
    }
    CSetupManager::Uninstall(consoleMode);
    if (usable)
        RemoveInstalledPackages();
    EndUninstall();
}

bool CLinuxSetupManager::WriteLauncher(const QString &path, const QString &programName)
{
    // exec with the arguments: a document named on the command line or by a file manager
    // reaches the program, and the program takes the launcher's place.
    return WriteTextLines(path,
                          {"#!/bin/sh", "",
                           LauncherLibraryPath + "exec " + ShellQuote(m_installDir) + "/" + programName + " \"$@\""},
                          true);
}

// "Other" is no registered menu category, and menu tools refuse an entry that names it. An
// install folder whose path holds a control character gets no entry: the entry cannot name it.
bool CLinuxSetupManager::WriteDesktopEntry(int app)
{
    const LinuxApp &names = LinuxApps[app];
    if (DesktopStringDrops(m_installDir))
        return false;
    const QString exec = DesktopExecArgument(m_installDir + "/" + names.mix + ".sh") + " %F";
    const QString icon = DesktopStringValue(m_installDir + "/" + names.mix + ".ico");
    return WriteTextLines(m_tempDir + "/" + names.low + ".desktop",
                      {"[Desktop Entry]", "Encoding=UTF-8", "Type=Application", "Terminal=false",
                       "Name=" + DesktopStringValue(g_apps[app].displayName), "Exec=" + exec, "Icon=" + icon,
                       "Categories=GNOME;Application;Graphics;", "StartupNotify=true"},
                      true);
}

// The packages, icons, the brand file and the firmware list are already in place (each swapped
// in once it arrived, the small items once the downloads were over). At the end the whole
// installation is made root's and closed to others, which also mends a folder an older
// installer opened to all.
bool CLinuxSetupManager::WritePostInstallScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    const QString temp = ShellQuote(m_tempDir);
    const QString brand = ShellQuote(g_brandName);
    const QString installer = ShellQuote(g_setupBaseName);
    const QString installerSh = ShellQuote(g_setupBaseName + ".sh");
    QStringList lines = RootScriptHead();
    lines << "# Doc"
          << ScriptStep("sudo mkdir -p /usr/share/doc/" + brand + " && sudo ln -sfn " + inst + "/Manuals /usr/share/doc/"
                      + brand + "/Manuals",
                  "documentation link /usr/share/doc/" + g_brandName + "/Manuals")
          << "" << "# Shortcuts";
    for (int app = 0; app < AppCount; ++app) {
        if (!AppInstalled(app) || app == Vesper)
            continue;
        const LinuxApp &a = LinuxApps[app];
        lines << ScriptStep("sudo install -D -m 0644 -T " + temp + "/" + a.low + ".desktop /usr/share/applications/" + a.low
                          + ".desktop",
                      "menu entry " + a.low + ".desktop")
              << ScriptStep("sudo install -m 0755 -T " + temp + "/" + a.mix + ".sh " + inst + "/" + a.mix + ".sh",
                      "launcher " + a.mix + ".sh")
              << ScriptStep(IsRealFile(inst + "/" + a.exe) + " && sudo chmod 0755 " + inst + "/" + a.exe, "program " + a.exe)
              << ScriptStep("sudo ln -sfn " + inst + "/" + a.mix + ".sh /usr/bin/" + a.mix + ".sh",
                      "link /usr/bin/" + a.mix + ".sh")
              << "";
    }
    if (AppInstalled(Vesper))
        lines << ScriptStep(IsRealFile(inst + "/Vesper") + " && sudo chmod 0755 " + inst + "/Vesper", "program Vesper") << "";
    if (ItemInstalled("Setup.zip"))
        lines << ScriptStep(IsRealFile(inst + "/" + installer) + " && sudo chmod 0755 " + inst + "/" + installer,
                      "installer " + g_setupBaseName)
              << ScriptStep("sudo install -m 0755 -T " + temp + "/" + installerSh + " " + inst + "/" + installerSh,
                      "launcher " + g_setupBaseName + ".sh")
              << "";
    lines << "# Permissions: root's, and no one else may change them"
          << ScriptStep("sudo chown -R -h root:root " + inst + " && sudo chmod -R u+rwX,go+rX,go-w,ug-s " + inst,
                  "permissions of " + m_installDir)
          << "" << ScriptTail();
    return WriteTextLines(path, lines, false);
}

// Removing what is not there is no failure.
bool CLinuxSetupManager::WriteCleanupScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    auto remove = [](const QString &options, const QString &target, const QString &shown) {
        return ScriptStep("sudo rm " + options + " -- " + target, "not removed: " + shown);
    };
    // Without receipts (an installation made before them) the packages' files are known only by
    // these names and patterns, once; with them, only what the installer wrote itself is named.
    const bool patterns = !m_installation.HasReceipts();
    QStringList lines = RootScriptHead();
    if (g_installSoftware) {
        if (patterns) {
            lines << remove("-rf", "/usr/local/lib/Qt", "/usr/local/lib/Qt");
            for (const char *pattern : {"/*.aeb", "/*.ini", "/*.txt", "/*.eff", "/*.cfg"})
                lines << remove("-f", inst + pattern, m_installDir + pattern);
            lines << "" << remove("-rf", inst + "/System", m_installDir + "/System")
                  << remove("-rf", inst + "/Tools", m_installDir + "/Tools");
        } else {
            lines << remove("-f", inst + "/Versions.ini", m_installDir + "/Versions.ini")
                  << remove("-f", inst + "/" + ShellQuote(g_setupBaseName + ".sh"),
                            m_installDir + "/" + g_setupBaseName + ".sh");
        }
        for (int app = 0; app < AppCount; ++app) {
            if (!Selected(app) || app == Vesper)
                continue;
            const LinuxApp &a = LinuxApps[app];
            lines << remove("-f", "/usr/bin/" + a.mix + ".sh", "/usr/bin/" + a.mix + ".sh");
            if (patterns)
                lines << remove("-f", inst + "/" + a.exe, m_installDir + "/" + a.exe);
            lines << remove("-f", inst + "/" + a.mix + ".sh", m_installDir + "/" + a.mix + ".sh")
                  << remove("-f", "/usr/share/applications/" + a.low + ".desktop",
                            "/usr/share/applications/" + a.low + ".desktop");
        }
        if (Selected(Vesper) && patterns)
            lines << remove("-f", inst + "/Vesper", m_installDir + "/Vesper")
                  << remove("-rf", inst + "/Vesper_Data", m_installDir + "/Vesper_Data");
        lines << "";
    }
    if (g_installManuals) {
        if (patterns)
            lines << remove("-rf", inst + "/Manuals", m_installDir + "/Manuals");
        else
            lines << remove("-f", "/usr/share/doc/" + ShellQuote(g_brandName) + "/Manuals",
                            "/usr/share/doc/" + g_brandName + "/Manuals")
                  << "sudo rmdir /usr/share/doc/" + ShellQuote(g_brandName) + " 2>/dev/null";
        lines << "";
    }
    if (g_installDrivers && patterns)
        lines << "# FTDI drivers" << remove("-f", "/usr/local/lib/libftd2xx.*", "/usr/local/lib/libftd2xx.*") << ""
              << "# Lib USB drivers" << remove("-f", "/usr/local/lib/libusb-0.1.*", "/usr/local/lib/libusb-0.1.*")
              << "";
    else if (g_installDrivers)
        for (const char *file : {"libftd2xx.so", "libftd2xx.so.1.3.6", "libusb-0.1.so.4", "libusb-0.1.so.4.4.4"})
            lines << remove("-f", QString("/usr/local/lib/") + file, QString("/usr/local/lib/") + file);
    lines << ScriptTail();
    return WriteTextLines(path, lines, false);
}

bool CLinuxSetupManager::WriteUdevRules()
{
    QFile file(m_tempDir + "/99-usb.rules");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const char *rule : UdevRules)
        if (file.write(rule) != qint64(qstrlen(rule)))
            return false;
    return file.flush();
}

// Without udevadm (a machine without udev running) the rules apply from the next start: a
// note, not a failure.
bool CLinuxSetupManager::WriteDriversScript(const QString &path)
{
    const QString temp = ShellQuote(m_tempDir);
    const QString drivers = ShellQuote(m_stageDir + "/drivers");
    QStringList lines = RootScriptHead();
    lines << ScriptStep("sudo mkdir -p /etc/udev/rules.d && sudo install -m 0644 -T " + temp
                      + "/99-usb.rules /etc/udev/rules.d/99-usb.rules",
                  "udev rules /etc/udev/rules.d/99-usb.rules")
          << ScriptStep("sudo install -m 0644 -T " + drivers + "/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so.1.3.6",
                  "driver libftd2xx.so.1.3.6")
          << ScriptStep("sudo install -m 0644 -T " + drivers + "/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4.4.4",
                  "driver libusb-0.1.so.4.4.4")
          << "" << "# FTDI"
          << ScriptStep("sudo ln -sfn /usr/local/lib/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so", "link libftd2xx.so")
          << "" << "# USB"
          << ScriptStep("sudo ln -sfn /usr/local/lib/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4",
                  "link libusb-0.1.so.4")
          << ""
          << "if command -v udevadm >/dev/null 2>&1; then"
          << "  " + ScriptStep("sudo udevadm control --reload-rules && sudo udevadm trigger", "udev rules reload")
          << "else"
          << "  echo \"Note: udevadm is not installed; the new udev rules apply from the next start.\" >&2"
          << "fi" << "" << ScriptTail();
    return WriteTextLines(path, lines, false);
}

bool CLinuxSetupManager::ScriptsRunAsAdmin() const
{
    return true;
}
