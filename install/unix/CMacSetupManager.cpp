#include "install/unix/CMacSetupManager.h"

#include "branding/SharedState.h"
#include "install/unix/CFinderAlias.h"
#include "install/unix/ScriptText.h"
#include "install/unix/ShellQuote.h"
#include "ui/Translation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace {

// Per-application names on macOS, in the order of g_apps.
struct MacApp
{
    QString package;
    QString exe;  // the bundle's base name as unpacked and its program in Contents/MacOS
    QString mix;  // the icon's base name
    QStringList extensions;  // document types the application opens
};

const MacApp MacApps[AppCount] = {
    {"Kestrel.zip", "Kestrel", "Kestrel", {"vx1", "vx2"}},
    {"Orbis.zip", "Orbis", "Orbis", {"vx3"}},
    {"Orbis2.zip", "Orbis2", "Orbis2", {"vx5"}},
    {"QUILL.zip", "QUILL", "Quill", {"vx4"}},
    {"Nimbus.zip", "Nimbus", "Nimbus", {}},
    {"Vesper.zip", "Vesper", "Vesper", {}},
};

// The applications that get an Info.plist, an icon and a desktop alias: all but Vesper.
bool IsBrandedBundle(int app)
{
    return app != Vesper;
}

bool Selected(int app)
{
    return !g_apps[app].selectedName.isEmpty();
}

QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString DesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// The installer's own part of the user's Library, outside the folders macOS guards.
QString SupportFolder()
{
    return QDir::homePath() + "/Library/Application Support/vxsetup";
}

// The folder itself, or the nearest one above it that exists.
QString NearestExistingFolder(QString path)
{
    while (!QFileInfo(path).isDir() && QDir::cleanPath(path) != "/")
        path = QFileInfo(path).path();
    return path;
}

// macOS answers "Operation not permitted" (EPERM, not EACCES) for a folder its privacy
// protection keeps this program out of.
bool RefusedByPrivacy(const QString &folder)
{
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (dir) {
        closedir(dir);
        return false;
    }
    return errno == EPERM;
}

// XML 1.0 allows tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and the
// characters beyond U+FFFF; any other character (control characters, a surrogate half without
// its partner, U+FFFE, U+FFFF) is dropped: XML forbids most of them even as references.
QString XmlAllowedText(const QString &value)
{
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        const QChar ch = value.at(i);
        if (ch.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            text += ch;
            text += value.at(++i);
            continue;
        }
        const ushort code = ch.unicode();
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                             || (code >= 0xE000 && code <= 0xFFFD);
        if (allowed)
            text += ch;
    }
    return text;
}

QString PlistString(const QString &indent, const QString &value)
{
    return indent + "<string>" + XmlAllowedText(value).toHtmlEscaped() + "</string>";
}

// What a bundle identifier may hold: ASCII letters, digits, "-" and "." (here in lower case).
QString IdentifierCharacters(const QString &text)
{
    QString kept;
    for (const QChar ch : text.toLower())
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.')
            kept += ch;
    return kept;
}

// Renames a bundle in the install folder. On a case-insensitive volume (the macOS default)
// "QUILL.app" and "Quill.app" name one folder: it then goes through a temporary name, and nothing
// is removed. Otherwise what stands at the new name is replaced (a link there, not followed).
// What a rename killed half-way left under the temporary name goes first.
const char *const RenameFunction[] = {
    "# On a case-insensitive volume QUILL.app and Quill.app are one folder: renamed through a",
    "# temporary name, never removed.",
    "rename_bundle() {",
    "  t=\"${2%/*}/.vxrename-${2##*/}\"",
    "  [ -d \"$1\" ] && [ ! -h \"$1\" ] && rm -rf -- \"$t\" || return 1",
    "  if [ ! -h \"$2\" ] && [ \"$1\" -ef \"$2\" ]; then",
    "    mv -f -- \"$1\" \"$t\" && mv -f -- \"$t\" \"$2\"",
    "  else",
    "    rm -rf -- \"$2\" && mv -f -- \"$1\" \"$2\"",
    "  fi",
    "}",
};

}  // namespace

CMacSetupManager::CMacSetupManager()
{
    m_installDir = DocumentsFolder() + "/" + g_brandName;
}

// Where the system's own installer and the user's programs keep their logs.
QString CMacSetupManager::RunLogFolder() const
{
    return QDir::homePath() + "/Library/Logs/vxsetup";
}

// Refused rather than run as the invoking user: every step would have to change its owner, and
// one forgotten step leaves the user's next run unable to update or remove it.
QString CMacSetupManager::RootRefusal()
{
    if (geteuid() != 0)
        return QString();
    const QString sudoUid = qEnvironmentVariable("SUDO_UID");
    const QFileInfo home(QDir::homePath());
    const bool forAnotherUser = (!sudoUid.isEmpty() && sudoUid != "0") || (home.exists() && home.ownerId() != 0);
    if (!forAnotherUser)
        return QString();
    return "run the installer without sudo: the macOS installation belongs to the user who runs it, and as root "
           "it would leave files in " + QDir::homePath() + " that the user cannot change";
}

QString CMacSetupManager::StateFolder()
{
    return SupportFolder() + "/" + g_brandKey;
}

QString CMacSetupManager::InstallLogPath()
{
    return StateFolder() + "/install.log";
}

QString CMacSetupManager::PrivacyRefusal() const
{
    for (const QString &folder : {NearestExistingFolder(m_installDir), DesktopFolder()}) {
        if (RefusedByPrivacy(folder))
            return "macOS does not let the installer into " + folder + " (Operation not permitted): allow it in "
                   "System Settings › Privacy & Security › Files and Folders, or Full Disk Access for the "
                   "program that started the installer";
    }
    return QString();
}

bool CMacSetupManager::FoldersAllowed()
{
    const QString refusal = PrivacyRefusal();
    if (refusal.isEmpty())
        return true;
    ReportProblem(refusal);
    EndWithMessage(GetTranslation(738) + "\n\n" + refusal, Failed);
    return false;
}

// One lock per install folder (named by a digest of its path), in the user's state area: the
// lock needs no access to the install folder's parent, which may be a guarded one.
QString CMacSetupManager::PrepareInstallLock(bool makeFolder)
{
    if (makeFolder)
        QDir().mkpath(m_installDir);
    const QString locks = SupportFolder() + "/locks";
    if (!QFileInfo(m_installDir).isDir() || !QDir().mkpath(locks))
        return QString();
    const QByteArray tag = QCryptographicHash::hash(m_installDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString path = locks + "/" + QString::fromLatin1(tag) + ".lock";
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    return path;
}

// Empty parts ("a..b") go; a display name with nothing an identifier may hold ("日本") gives
// the application's own key.
QString CMacSetupManager::BundleIdentifier(int app)
{
    QString name = IdentifierCharacters(app == Nimbus ? QString("nimbus") : g_apps[app].displayName);
    if (QString(name).remove('.').isEmpty())
        name = g_apps[app].key.toLower();
    return (IdentifierCharacters(g_brandKey) + "." + name).split('.', Qt::SkipEmptyParts).join('.');
}

QString CMacSetupManager::BundleName(const QString &displayName)
{
    return QString(displayName).replace('/', ':');
}

QStringList CMacSetupManager::PackagesOf(int app) const
{
    return {MacApps[app].package};
}

// The user's own folder: no other user is involved, but a path that is not absolute or the
// root itself would make the cleanup act on the wrong folders.
QString CMacSetupManager::InstallFolderProblem() const
{
    if (!m_installDir.startsWith('/'))
        return m_installDir + " is not an absolute path";
    if (QDir::cleanPath(m_installDir) == "/")
        return "/ cannot be the install folder";
    const QFileInfo target(m_installDir);
    if (target.exists() && !target.isDir())
        return m_installDir + " is not a folder";
    return QString();
}

// Parent folders (Documents on a fresh account) are made as well.
void CMacSetupManager::MakeDir(const QString &path)
{
    if (!Execute("mkdir -p -- " + ShellQuote(path), false).ok)
        ReportProblem("Cannot make the folder " + path);
}

void CMacSetupManager::RemoveDir(const QString &path)
{
    if (!Execute("rm -rf -- " + ShellQuote(path), false).ok)
        ReportProblem("Cannot remove the folder " + path);
}

bool CMacSetupManager::MovePath(const QString &from, const QString &to)
{
    return Execute("mv -f -- " + ShellQuote(from) + " " + ShellQuote(to), false).ok;
}

// The trailing "/" makes cp fail when the folder is missing instead of writing a file there.
bool CMacSetupManager::CopyFile(const QString &source, const QString &folder)
{
    return Execute("cp -f -- " + ShellQuote(source) + " " + ShellQuote(folder) + "/", false).ok;
}

// An installation made before the log moved to the state area kept it in Documents.
void CMacSetupManager::LoadInstallLog()
{
    ReadInstallLog(QFileInfo::exists(InstallLogPath()) ? InstallLogPath()
                                                       : DocumentsFolder() + "/" + g_brandName + ".log");
}

void CMacSetupManager::SaveInstallLog()
{
    if (!QDir().mkpath(StateFolder()) || !WriteTextLines(InstallLogPath(), InstallLogLines(), false))
        m_missing << "install log " + InstallLogPath();
    SaveHighWaterMarkAsThisProcess();
}

QString CMacSetupManager::ReceiptFolder() const
{
    return StateFolder();
}

// With receipts nothing is removed before the downloads: each package's swap retires what it no
// longer holds.
void CMacSetupManager::CleanPrevious()
{
    if (m_installation.HasReceipts() && !UninstallRun())
        return;
    CUnixSetupManager::CleanPrevious();
}

void CMacSetupManager::RemoveTempDir()
{
    CUnixSetupManager::RemoveTempDir();
    if (!m_stageDir.isEmpty() && !m_unfinishedStaging.contains(m_stageDir) && !QDir(m_stageDir).removeRecursively())
        ReportProblem("Could not remove the staging folder " + m_stageDir);
    m_stageDir.clear();
}

// Staging folders of this install folder that no run uses (the install folder's lock is held):
// the user's own real folders, removed with the user's rights.
void CMacSetupManager::RemoveStaleStaging()
{
    const QDir parent = QFileInfo(StagePrefix()).dir();
    const QStringList names = parent.entryList(StaleStagingPatterns(),
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QFileInfo stage(parent.filePath(name));
        if (stage.ownerId() == getuid() && !m_unfinishedStaging.contains(stage.filePath())
            && QDir(stage.filePath()).removeRecursively())
            ReportProblem("Removed the staging folder of an interrupted run: " + stage.filePath());
    }
}

// No password is asked: everything happens in the user's own folders with the user's rights.
void CMacSetupManager::StartInstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    if (!InstallFolderUsable() || !FoldersAllowed() || !LockInstallFolder(true))
        return;
    LoadReceipts();
    RemoveLeftovers();
    CSetupManager::StartInstall(consoleMode);
    if (!PrepareInstallFolder()) {
        FinishInstall(false);
        return;
    }
    QueueMacPackages();
    BeginDownloads();
}

// The install folder and, beside it on the same file system, a staging folder private to the
// user, so that unpacked trees move into place by renaming.
bool CMacSetupManager::PrepareInstallFolder()
{
    MakeDir(m_installDir);
    QTemporaryDir stage(StagePrefix() + "XXXXXX");
    if (!QFileInfo(m_installDir).isDir() || !stage.isValid()) {
        ReportProblem("Cannot prepare the install folder " + m_installDir);
        return false;
    }
    stage.setAutoRemove(false);
    m_stageDir = stage.path();
    return true;
}

void CMacSetupManager::QueueMacPackages()
{
    if (!g_installSoftware)
        return;
    const QString packages = g_serverBaseUrl + "Mac/";
    if (g_corvinToolOnly) {
        m_queue << packages + "CorvinTool.zip";
        return;
    }
    m_queue << packages + "Tools.zip" << packages + "Misc.zip";
    for (int app = 0; app < AppCount; ++app)
        if (Selected(app) && IsBrandedBundle(app))
            m_queue << packages + MacApps[app].package
                    << g_serverBaseUrl + "OEM/" + g_brandKey + "/" + MacApps[app].mix + ".icns";
    if (Selected(Vesper))
        m_queue << packages + "Vesper.zip";
    if (!g_corvinToolSelected.isEmpty())
        m_queue << packages + "CorvinTool.zip";
    m_queue << packages + "Setup.zip";
}

// Only bundles that arrived are completed and get an alias.
void CMacSetupManager::FinishInstall(bool ok)
{
    if (ok && !m_installed.isEmpty()) {
        emit message(GetTranslation(731));
        if (g_installSoftware) {
            CompleteBundles();
            RunPostInstall();
            RelistBundles();
            MakeAliases();
        }
    }
    CSetupManager::FinishInstall(ok);
}

// A bundle that was up to date is complete already.
void CMacSetupManager::CompleteBundles()
{
    for (int app = 0; app < AppCount; ++app) {
        if (!AppInstalled(app) || !PlacedThisRun(MacApps[app].package))
            continue;
        const QString bundle = m_installDir + "/" + MacApps[app].exe + ".app";
        if (!IsBrandedBundle(app)) {
            CopyBundleFiles(bundle, QString());
            continue;
        }
        if (!WriteInfoPlist(app, bundle + "/Contents/Info.plist"))
            m_missing << "Info.plist of " + MacApps[app].exe + ".app";
        CopyBundleFiles(bundle, MacApps[app].mix + ".icns");
    }
}

bool CMacSetupManager::PlacedThisRun(const QString &package) const
{
    return ItemInstalled(package) && !m_upToDate.contains(package);
}

// The bundles placed in this run were renamed and completed where they lie: their receipts list
// them as they now stand.
void CMacSetupManager::RelistBundles()
{
    if (!KeepsReceipts())
        return;
    QList<QPair<QString, QPair<QString, QString>>> bundles;  // package, placed name, final name
    for (int app = 0; app < AppCount; ++app) {
        if (!AppInstalled(app) || !PlacedThisRun(MacApps[app].package))
            continue;
        const QString placed = MacApps[app].exe + ".app";
        bundles << qMakePair(QString(MacApps[app].package),
                             qMakePair(placed, IsBrandedBundle(app) ? BundleName(g_apps[app].displayName) + ".app" : placed));
    }
    if (PlacedThisRun("Setup.zip"))
        bundles << qMakePair(QString("Setup.zip"), qMakePair(QString("Setup.app"), g_setupBaseName + ".app"));
    for (const auto &bundle : qAsConst(bundles)) {
        QString error;
        if (!QFileInfo(m_installDir + "/" + bundle.second.second).isDir()
            || !m_installation.Relist(bundle.first, bundle.second.first, bundle.second.second, &error))
            ReportProblem("The receipt of " + bundle.first + " could not be brought up to date: "
                          + (error.isEmpty() ? bundle.second.second + " is missing" : error));
    }
}

// A branded bundle, and the installer's, counts as placed only under the name this run gives it
// (RelistBundles lists it so): one the brand has renamed since is placed again, and renamed.
bool CMacSetupManager::StandsUnderItsName(const CReceipt &receipt) const
{
    QString bundle;
    for (int app = 0; app < AppCount; ++app)
        if (receipt.m_package == MacApps[app].package && IsBrandedBundle(app) && !g_apps[app].displayName.isEmpty())
            bundle = BundleName(g_apps[app].displayName) + ".app";
    if (receipt.m_package == "Setup.zip")
        bundle = g_setupBaseName + ".app";
    if (bundle.isEmpty())
        return true;
    for (const CReceipt::Entry &entry : receipt.m_entries)
        if (entry.type == CReceipt::Entry::Folder && entry.path == bundle)
            return true;
    return false;
}

// The brand file beside the program and the icon among the bundle's resources, taken from
// where the download step put them in the install folder.
void CMacSetupManager::CopyBundleFiles(const QString &bundle, const QString &iconFile)
{
    const QString name = QFileInfo(bundle).fileName();
    if (ItemInstalled(g_brandCfgFile)
        && !CopyFile(m_installDir + "/" + g_brandCfgFile, bundle + "/Contents/MacOS"))
        m_missing << "brand file in " + name;
    if (!iconFile.isEmpty() && ItemInstalled(iconFile)
        && !CopyFile(m_installDir + "/" + iconFile, bundle + "/Contents/Resources"))
        m_missing << "icon in " + name;
}

void CMacSetupManager::Uninstall(bool consoleMode)
{
    m_consoleMode = consoleMode;
    m_lastProblem.clear();
    m_missing.clear();
    if (!m_previousDir.isEmpty())
        m_installDir = m_previousDir;
    if (!FoldersAllowed())
        return;
    if (InstallFolderProblem().isEmpty() && QFileInfo(m_installDir).isDir() && !LockInstallFolder(false))
        return;
    LoadReceipts();
    RemoveLeftovers();
    CSetupManager::Uninstall(consoleMode);
    if (InstallFolderProblem().isEmpty())
        RemoveInstalledPackages();
    EndUninstall();
}

// Written anew (a file the package put there, or a link, is replaced, not written through).
bool CMacSetupManager::WriteInfoPlist(int app, const QString &path)
{
    const MacApp &names = MacApps[app];
    const QString icon = names.mix + ".icns";
    QStringList lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
                         "<plist version=\"1.0\">",
                         "<dict>",
                         "    <key>CFBundleName</key>",
                         PlistString("    ", g_apps[app].displayName),
                         "    <key>CFBundlePackageType</key>",
                         "    <string>APPL</string>",
                         "    <key>CFBundleExecutable</key>",
                         PlistString("    ", names.exe),
                         "    <key>CFBundleIdentifier</key>",
                         PlistString("    ", BundleIdentifier(app)),
                         "    <key>CFBundleIconFile</key>",
                         PlistString("    ", icon)};
    if (!names.extensions.isEmpty()) {
        lines << "    <key>CFBundleDocumentTypes</key>" << "    <array>" << "        <dict>"
              << "            <key>CFBundleTypeName</key>" << "            <string>show</string>"
              << "            <key>CFBundleTypeIconFile</key>" << PlistString("            ", icon)
              << "            <key>CFBundleTypeRole</key>" << "            <string>Editor</string>"
              << "            <key>CFBundleTypeExtensions</key>" << "            <array>";
        for (const QString &extension : names.extensions)
            lines << PlistString("                ", extension);
        lines << "            </array>" << "        </dict>" << "    </array>"
              << "    <key>NSMicrophoneUsageDescription</key>"
              << "    <string>The application wants to access the microphone</string>";
    }
    lines << "</dict>" << "</plist>";
    QFile::remove(path);
    return WriteTextLines(path, lines, false);
}

// Renames the bundles to the brand's names (each ends under the display name's exact case),
// names the installer after the brand, makes the installation the user's (readable by others,
// changed by no one else) and asks the Finder for the desktop aliases.
bool CMacSetupManager::WritePostInstallScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    auto rename = [&inst](const QString &from, const QString &to, const QString &name) {
        return ScriptStep("rename_bundle " + inst + "/" + ShellQuote(from) + " " + inst + "/" + ShellQuote(to), name);
    };
    QStringList lines = ScriptHead();
    for (const char *line : RenameFunction)
        lines << line;
    lines << "" << "# Applications" << "";
    for (int app = 0; app < AppCount; ++app) {
        if (!AppInstalled(app) || !IsBrandedBundle(app) || !PlacedThisRun(MacApps[app].package))
            continue;
        const QString bundle = BundleName(g_apps[app].displayName) + ".app";
        lines << "# " + MacApps[app].mix;
        if (bundle != MacApps[app].exe + ".app")
            lines << rename(MacApps[app].exe + ".app", bundle, "application " + bundle);
        lines << "";
    }
    lines << "# Setup";
    if (PlacedThisRun("Setup.zip"))
        lines << rename("Setup.app", g_setupBaseName + ".app", "installer " + g_setupBaseName + ".app");
    lines << "";
    const QString groupNote = "Note: " + m_installDir + " keeps its group: this user is not in the group staff.";
    lines << "# Permissions: the user's; others may read and run them but not change them"
          << ScriptStep("chmod -R u+rwX,go+rX,go-w " + inst, "permissions of " + m_installDir)
          << "if ! chgrp -R staff " + inst + " 2>/dev/null; then"
          << "  case \" $(id -Gn) \" in"
          << "    *\" staff \"*) failed " + ShellQuote("group staff of " + m_installDir) + " ;;"
          << "    *) echo " + ShellQuote(groupNote) + " >&2 ;;"
          << "  esac"
          << "fi"
          << "" << ScriptTail();
    return WriteTextLines(path, lines, false);
}

// The aliases of the bundles that arrived, each named after its application (on the disk a "/"
// in a Finder name is ":", as in the bundle's name: the name the cleanup removes). A Finder this program may not control (or that gives no answer,
// waiting for a consent nobody gives) is told once; the aliases not made are listed. Without a
// login session (an unattended run over SSH or from an agent) there is no Finder to ask.
void CMacSetupManager::MakeAliases()
{
    QStringList names;
    for (int app = 0; app < AppCount; ++app)
        if (AppInstalled(app) && IsBrandedBundle(app))
            names << g_apps[app].displayName;
    if (names.isEmpty())
        return;
    // The aliases an earlier run made go first: the Finder would add a second one beside each.
    for (const QString &name : qAsConst(names))
        QFile::remove(DesktopFolder() + "/" + name);
    QString refusal;
    if (m_consoleMode && !CFinderAlias::LoginSession())
        refusal = UserName() + " is not logged in to the desktop (no login session), and only the Finder of a "
                               "logged-in user makes them";
    for (const QString &name : qAsConst(names)) {
        if (refusal.isEmpty())
            refusal = MakeAlias(name);
        else
            m_missing << "desktop alias " + name;
    }
    if (!refusal.isEmpty())
        ReportProblem("Desktop aliases not made: " + refusal);
}

// Empty when the alias was made or only it failed (that is reported here); otherwise why no
// alias can be made.
QString CMacSetupManager::MakeAlias(const QString &name)
{
    CFinderAlias alias;
    const CFinderAlias::Outcome outcome = alias.Make(m_installDir + "/" + BundleName(name) + ".app", name);
    LogCommandOutput((alias.m_output + "\n" + alias.m_complaint).toUtf8());
    if (outcome == CFinderAlias::Made)
        return QString();
    m_missing << "desktop alias " + name;
    const QString finder = "the installer is not allowed to control Finder (System Settings › Privacy & "
                           "Security › Automation)";
    if (outcome == CFinderAlias::NotAllowed)
        return finder;
    if (outcome == CFinderAlias::NoAnswer)
        return finder + QString("; osascript gave no answer within %1 s").arg(CFinderAlias::TimeLimitMs() / 1000.0);
    ReportProblem("The desktop alias " + name + " was not made: " + alias.m_complaint.section('\n', 0, 0));
    return QString();
}

// Removes what an installation of the chosen applications puts into the install folder and
// on the desktop. Removing what is not there is no failure.
bool CMacSetupManager::WriteCleanupScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    const QString desktop = ShellQuote(DesktopFolder());
    auto remove = [](const QString &options, const QString &target, const QString &shown) {
        return ScriptStep("rm " + options + " -- " + target, "not removed: " + shown);
    };
    auto removeInstalled = [&](const QString &options, const QString &name) {
        return remove(options, inst + "/" + ShellQuote(name), m_installDir + "/" + name);
    };
    // Without receipts (an installation made before them) the packages' files are known only by
    // these names and patterns, once; with them, only the files copied beside the packages and
    // the aliases are named, and the receipts say the rest.
    const bool patterns = !m_installation.HasReceipts();
    QStringList lines = ScriptHead();
    if (g_installSoftware && g_corvinToolOnly && patterns)
        lines << removeInstalled("-rf", "CorvinTool.app");
    if (g_installSoftware && !g_corvinToolOnly) {
        if (patterns) {
            for (const char *pattern : {"/*.aeb", "/*.ini", "/*.txt", "/*.eff", "/*.cfg", "/*.dylib"})
                lines << remove("-f", inst + pattern, m_installDir + pattern);
            lines << "" << removeInstalled("-rf", "System") << removeInstalled("-rf", "Tools");
        } else {
            for (const QString &name : {QString("Versions.ini"), QString("Firmwares.ini"), g_brandCfgFile})
                lines << removeInstalled("-f", name);
        }
        for (int app = 0; app < AppCount; ++app) {
            if (!Selected(app) || !IsBrandedBundle(app))
                continue;
            const QString name = BundleName(g_apps[app].displayName);
            lines << (patterns ? removeInstalled("-rf", name + ".app") : removeInstalled("-f", MacApps[app].mix + ".icns"))
                  << remove("-f", desktop + "/" + ShellQuote(name), DesktopFolder() + "/" + name);
        }
        if (Selected(Vesper) && patterns)
            lines << removeInstalled("-rf", "Vesper.app");
        if (!g_corvinToolSelected.isEmpty() && patterns)
            lines << removeInstalled("-rf", "CorvinTool.app");
    }
    if (g_installManuals && patterns)
        lines << removeInstalled("-rf", "Manuals") << "";
    lines << ScriptTail();
    return WriteTextLines(path, lines, false);
}

bool CMacSetupManager::ScriptsRunAsAdmin() const
{
    return false;
}

// A branded bundle gets the installer's Info.plist, which names the program after the bundle.
bool CMacSetupManager::ChecksBundlePrograms(const QString &archive, QHash<QString, QString> *programs) const
{
    for (int app = 0; app < AppCount; ++app)
        if (IsBrandedBundle(app) && MacApps[app].package == QFileInfo(archive).fileName())
            programs->insert(MacApps[app].exe + ".app", MacApps[app].exe);
    return true;
}
