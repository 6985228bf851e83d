#include "tools/CServerTreeCheck.h"

#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "install/CZipEntryCheck.h"
#include "install/CZipReader.h"
#include "install/ItemCheck.h"
#include "install/WindowsPathLimits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace {

struct Package
{
    const char *path;              // below Setup_install/
    QStringList topLevelNames;     // what the installer takes from it by name; empty: anything
};

// What the installer queues on each platform for any choice, with the names it uses.
const Package Packages[] = {
    {"Common.zip", {}},
    {"Firmwares.zip", {"Firmwares"}},
    {"Firmwares.ini", {}},
    {"Manuals.zip", {"Manuals"}},
    {"Profiles.zip", {"Profiles"}},
    {"Lin/Qt.zip", {"Qt"}},
    {"Lin/Kestrel.zip", {"Kestrel"}},
    {"Lin/Orbis.zip", {"Orbis"}},
    {"Lin/Orbis2.zip", {"Orbis2"}},
    {"Lin/QUILL.zip", {"QUILL"}},
    {"Lin/Nimbus.zip", {"Nimbus"}},
    {"Lin/Vesper.zip", {"Vesper"}},
    {"Lin/Vesper_Data.zip", {"Vesper_Data"}},
    {"Lin/Setup.zip", {"Setup"}},
    {"Lin/Drivers.zip", {"libftd2xx.so.1.3.6", "libusb-0.1.so.4.4.4"}},
    {"Mac/Tools.zip", {}},
    {"Mac/Misc.zip", {}},
    {"Mac/Kestrel.zip", {"Kestrel.app"}},
    {"Mac/Orbis.zip", {"Orbis.app"}},
    {"Mac/Orbis2.zip", {"Orbis2.app"}},
    {"Mac/QUILL.zip", {"QUILL.app"}},
    {"Mac/Nimbus.zip", {"Nimbus.app"}},
    {"Mac/Vesper.zip", {"Vesper.app"}},
    {"Mac/CorvinTool.zip", {"CorvinTool.app"}},
    {"Mac/Setup.zip", {"Setup.app"}},
    {"Win/Qt.zip", {}},
    {"Win/Misc.zip", {}},
    {"Win/Kestrel.zip", {"Kestrel.exe"}},
    {"Win/Orbis.zip", {"Orbis.exe"}},
    {"Win/Orbis2.zip", {"Orbis2.exe"}},
    {"Win/QUILL.zip", {"QUILL.exe"}},
    {"Win/Nimbus.zip", {"Nimbus 2.exe"}},
    {"Win/Vesper.zip", {"Vesper.exe"}},
    {"Win/Vesper_Data.zip", {"Vesper_Data"}},
    {"Win/CorvinTool.zip", {"CorvinTool.exe"}},
    {"Win/Setup.zip", {"Setup.exe"}},
    {"Win/Drivers.zip", {"Drivers"}},
    {"Win/loopMIDISetup.zip", {"loopMIDISetup.exe"}},
};

// The icons each application offered gets in its brand folder (Vesper brings its own): ".ico"
// on Linux, ".icns" on macOS.
const char *const IconNames[] = {"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus"};

// The paths of the entries that would pass the depth a Windows package may have below the
// install folder, the longest first.
QStringList PathsTooDeepForWindows(const QVector<CZipPlannedEntry> &plan)
{
    QStringList paths;
    for (const CZipPlannedEntry &entry : plan) {
        const QString path = entry.components.join('/');
        if (path.size() > WindowsPackagedPathBudget)
            paths << path;
    }
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return paths;
}

// A file that cannot be opened gives an empty list, just like an empty file, so callers run
// Require() first to have that reported. The codec is set because the text stream would otherwise
// use the system's own.
QStringList Lines(const QString &path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// The row also indexes g_brandPhrases and is passed to BrandFileProvesRow(), so these tables must
// keep the same order. An unknown key gives -1, which must not be used as an index.
int BrandRow(const QString &key)
{
    for (int row = 0; row < BrandCount; ++row)
        if (g_brandKeys[row] == key)
            return row;
    return -1;
}

bool IsApplicationKey(const QString &key)
{
    for (const AppInfo &app : g_apps)
        if (app.key == key)
            return true;
    return false;
}

}  // namespace

CServerTreeCheck::CServerTreeCheck(const QString &tree, const QStringList &platforms)
    : m_root(QDir(tree + "/Setup_install").absolutePath()), m_platforms(platforms)
{
}

QStringList CServerTreeCheck::PresentPlatforms(const QString &tree)
{
    QStringList present;
    for (const QString platform : {"Lin", "Mac", "Win"})
        if (QFileInfo(tree + "/Setup_install/" + platform).isDir())
            present << platform;
    return present;
}

// A package below Lin/, Mac/ or Win/ belongs to that platform; the others to all of them.
bool CServerTreeCheck::ForChosenPlatform(const QString &path) const
{
    const QString folder = path.section('/', 0, 0);
    return !path.contains('/') || m_platforms.contains(folder);
}

QStringList CServerTreeCheck::Problems()
{
    m_problems.clear();
    if (!QFileInfo(m_root).isDir()) {
        m_problems << m_root + ": no such folder (TREE is the folder that holds Setup_install/)";
        return m_problems;
    }
    if (m_platforms.isEmpty())
        m_problems << m_root + ": holds no platform folder (Lin/, Mac/, Win/)";
    CheckLinks();
    CheckVersions();
    for (const Package &package : Packages)
        if (ForChosenPlatform(package.path))
            CheckPackage(package.path, package.topLevelNames);
    const QStringList brands = QDir(m_root + "/OEM").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (brands.isEmpty())
        Problem("OEM/", "no brand folder");
    for (const QString &key : brands)
        CheckBrand(key);
    return m_problems;
}

void CServerTreeCheck::CheckVersions()
{
    if (!Require("Versions.ini"))
        return;
    QString reason;
    if (!CheckIniText(m_root + "/Versions.ini", &reason)) {
        Problem("Versions.ini", reason);
        return;
    }
    for (QString line : Lines(m_root + "/Versions.ini")) {
        // Spaces do not count here: "KEY = 1.2" becomes "KEY=1.2" and a line of spaces becomes
        // empty, which is accepted.
        line.remove(' ');
        const QString key = line.section('=', 0, 0);
        // The test for "=" is needed because section() returns the whole line when there is none,
        // so a bare application key would otherwise pass.
        if (!line.isEmpty() && (!line.contains('=') || !IsApplicationKey(key)))
            Problem("Versions.ini", "\"" + line + "\" names no known application");
    }
}

void CServerTreeCheck::CheckBrand(const QString &key)
{
    const QString folder = "OEM/" + key + "/";
    const int row = BrandRow(key);
    if (row < 0) {
        Problem(folder, "not a known brand");
        return;
    }
    const QString brandFile = folder + key + ".ini";
    if (!Require(brandFile) || !Require(folder + key + ".cfg"))
        return;
    QString reason;
    if (!CheckIniText(m_root + "/" + brandFile, &reason))
        Problem(brandFile, reason);
    if (!g_brandPhrases[row].isEmpty() && !BrandFileProvesRow(m_root + "/" + folder + key + ".cfg", row))
        Problem(folder + key + ".cfg", "does not carry the brand's phrase");
    QStringList offered;
    QString logo;
    for (const QString &line : Lines(m_root + "/" + brandFile)) {
        const QString name = line.section('=', 0, 0);
        if (name == "Logo")
            logo = line.section('=', 1);
        else if (IsApplicationKey(name) && !line.section('=', 1).isEmpty())
            offered << name;
    }
    if (logo.isEmpty())
        Problem(brandFile, "names no logo (Logo=FILE)");
    else if (Require(folder + logo) && !CheckImage(m_root + "/" + folder + logo, &reason))
        Problem(folder + logo, reason);
    for (const char *app : IconNames) {
        if (!offered.contains(app))
            continue;
        if (m_platforms.contains("Lin"))
            Require(folder + app + ".ico");
        if (m_platforms.contains("Mac"))
            Require(folder + app + ".icns");
    }
}

// Every folder and file is a real one: a link could lead the server anywhere.
void CServerTreeCheck::CheckLinks()
{
    // Hidden brings in dot files and System brings in links whose target is gone. Subdirectories
    // alone does not follow links, so a link to a parent folder cannot make the walk endless.
    QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            Problem(QDir(m_root).relativeFilePath(info.filePath()), "is a link");
    }
}

void CServerTreeCheck::CheckPackage(const QString &path, const QStringList &topLevelNames)
{
    if (!Require(path))
        return;
    QString reason;
    const QString file = m_root + "/" + path;
    if (!CheckItemForm(file, QFileInfo(path).fileName(), &reason)) {
        Problem(path, reason);
        return;
    }
    if (!path.endsWith(".zip"))
        return;
    CZipReader zip(file);
    if (!zip.Open(&reason)) {
        Problem(path, reason);
        return;
    }
    QStringList topLevel;
    for (const CZipEntryInfo &entry : zip.Entries())
        topLevel << entry.name.section('/', 0, 0);
    for (const QString &name : topLevelNames)
        if (!topLevel.contains(name))
            Problem(path, "holds no \"" + name + "\" at its top level");
    CheckEntries(path, zip);
}

// The extractor's own pass over the entries, in the form of every platform that installs the
// package: Windows refuses other names than Linux and macOS, which make links; on macOS every
// application bundle needs its program, executable.
void CServerTreeCheck::CheckEntries(const QString &path, CZipReader &zip)
{
    QList<CZipHelper::ExtractMode> modes;
    if (!path.startsWith("Lin/") && !path.startsWith("Mac/"))
        modes << CZipHelper::PlainFiles;
    if (!path.startsWith("Win/"))
        modes << CZipHelper::UnixTree;
    QStringList problems;
    QStringList skipped;
    QStringList tooDeep;
    for (const CZipHelper::ExtractMode mode : modes) {
        CZipEntryCheck check(zip, mode);
        check.Run(false);
        problems << check.Problems();
        skipped = check.Skipped();
        if (mode == CZipHelper::PlainFiles)
            tooDeep = PathsTooDeepForWindows(check.Plan());
        if (mode == CZipHelper::UnixTree && !path.startsWith("Lin/"))
            problems << check.BundleProblems();
    }
    problems.removeDuplicates();
    for (const QString &problem : problems)
        Problem(path, problem);
    if (!skipped.isEmpty())
        Problem(path, QString("entry %1 and %2 more are macOS metadata (__MACOSX/, ._name), which the installer "
                              "skips; repack it without them (ditto -c -k --norsrc --noextattr, or zip -r -X)")
                          .arg(skipped.first())
                          .arg(skipped.size() - 1));
    // The folder page keeps the install folder short enough for this depth, within the 259
    // characters of a plain Windows path that the installed programs use.
    if (!tooDeep.isEmpty())
        Problem(path, QString("entry %1 (%2 characters) and %3 more are deeper than the %4 characters a path in a "
                              "Windows package may have (the install folder takes the rest of Windows' %5); shorten them")
                          .arg(tooDeep.first())
                          .arg(tooDeep.first().size())
                          .arg(tooDeep.size() - 1)
                          .arg(WindowsPackagedPathBudget)
                          .arg(WindowsMaxPathLength));
}

bool CServerTreeCheck::Require(const QString &path)
{
    const QFileInfo info(m_root + "/" + path);
    // isFile() follows a link to its target, so links have to be refused separately.
    if (info.isFile() && !info.isSymLink() && info.isReadable())
        return true;
    // exists() follows links too: a link with no target "is missing", while a folder or a link to
    // a real file "is not a readable file". CheckLinks() reports the link as well.
    Problem(path, info.exists() ? "is not a readable file" : "is missing");
    return false;
}

void CServerTreeCheck::Problem(const QString &path, const QString &what)
{
    m_problems << path + ": " + what;
}
