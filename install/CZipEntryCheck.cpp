#include "install/CZipEntryCheck.h"

#include "install/BundleProgram.h"
#include "install/CZipDataReader.h"
#include "install/CZipDecoder.h"
#include "install/CZipReader.h"
#include "install/WindowsFileName.h"
#include "install/WindowsPathLimits.h"
#include "install/ZipEntryName.h"

#include <QFileInfo>

namespace {

const int MethodStored = 0;
const int MethodAes = 99;
const quint16 EncryptedFlag = 0x1;
const quint64 MaxLinkTarget = 4096;  // PATH_MAX
const int MaxLinkDepth = 40;         // as Linux follows (SYMLOOP)
const quint64 MaxInfoPlist = 1 << 20;
const quint32 AnyExecute = 0111;

// The entry's Unix mode sits in the high 16 bits of its external attributes when it was made on
// Unix or macOS.
const int HostUnix = 3;
const int HostMacOs = 19;
const quint32 TypeMask = 0170000;
const quint32 TypeFile = 0100000;
const quint32 TypeFolder = 0040000;
const quint32 TypeLink = 0120000;

const char *const RenameFix = "repack it with names relative to the package's top folder";
const char *const LinkFix = "make the link relative, leading to a place inside the package";

bool Refuse(QString *why, const QString &reason)
{
    *why = reason;
    return false;
}

QString MethodName(int method)
{
    switch (method) {
    case 9: return "Deflate64";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return "compression";
    }
}

// Empty, absolute ("/x", "\x", "C:/x") and climbing names are refused. A backslash counts as a
// separator: Windows takes it as one.
bool ResolveEntryName(const QString &name, QStringList *components, QString *why)
{
    if (name.isEmpty())
        return Refuse(why, QString("entry with an empty name; ") + RenameFix);
    if (name.contains(QChar(0)))
        return Refuse(why, "entry " + name + " has a NUL character in its name; " + RenameFix);
    const QString slashed = QString(name).replace('\\', '/');
    if (slashed.startsWith('/') || (slashed.size() >= 2 && slashed[1] == ':'))
        return Refuse(why, "entry " + name + " has an absolute name; " + RenameFix);
    for (const QString &part : slashed.split('/', Qt::SkipEmptyParts)) {
        if (part == "..") {
            if (components->isEmpty())
                return Refuse(why, "entry " + name + " leaves the destination; " + RenameFix);
            components->removeLast();
        } else if (part != ".") {
            components->append(part);
        }
    }
    return true;
}

quint32 UnixModeOf(const CZipEntryInfo &info)
{
    const int host = info.versionMadeBy >> 8;
    return host == HostUnix || host == HostMacOs ? info.externalAttr >> 16 : 0;
}

bool Kind(const QString &name, quint32 unixMode, CZipHelper::ExtractMode mode, CZipPlannedEntry::Kind *kind)
{
    const quint32 type = unixMode & TypeMask;
    if (name.endsWith('/') || name.endsWith('\\') || type == TypeFolder)
        *kind = CZipPlannedEntry::Folder;
    else if (type == TypeLink && mode == CZipHelper::UnixTree)
        *kind = CZipPlannedEntry::Link;
    else if (type == 0 || type == TypeFile || type == TypeLink)
        *kind = CZipPlannedEntry::File;
    else
        return false;
    return true;
}

QString Join(const QStringList &components, int count)
{
    return QStringList(components.mid(0, count)).join('/');
}

}  // namespace

CZipEntryCheck::CZipEntryCheck(CZipReader &reader, CZipHelper::ExtractMode mode, const QString &root)
    : m_reader(reader)
    , m_mode(mode)
    , m_root(root)
{
}

bool CZipEntryCheck::IsMacMetadata(const QString &name)
{
    const QStringList parts = QString(name).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    return !parts.isEmpty() && (parts.first() == "__MACOSX" || parts.last().startsWith("._"));
}

QString CZipEntryCheck::LinkKey(const QString &path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

void CZipEntryCheck::Run(bool stopAtFirst)
{
    const QVector<CZipEntryInfo> &entries = m_reader.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (IsMacMetadata(entries[i].name)) {
            m_skipped << entries[i].name;
            continue;
        }
        CZipPlannedEntry entry;
        entry.index = i;
        QString why;
        if (!CheckEntry(entries[i], &entry, &why) || !Place(entries[i], entry, &why)) {
            if (Problem(why) && stopAtFirst)
                return;
            continue;
        }
        m_plan << entry;
    }
    for (const CZipPlannedLink &link : qAsConst(m_links))
        m_linksByKey.insert(LinkKey(link.path), link);
    for (const CZipPlannedLink &link : qAsConst(m_links)) {
        QString why;
        if (!CheckLinkTarget(link, &why) && Problem(why) && stopAtFirst)
            return;
    }
}

const QStringList &CZipEntryCheck::Problems() const
{
    return m_problems;
}

const QVector<CZipPlannedEntry> &CZipEntryCheck::Plan() const
{
    return m_plan;
}

const QMap<QString, CZipPlannedLink> &CZipEntryCheck::Links() const
{
    return m_links;
}

const QStringList &CZipEntryCheck::Skipped() const
{
    return m_skipped;
}

bool CZipEntryCheck::Problem(const QString &text)
{
    m_problems << text;
    return true;
}

// What the entry is and where it goes, from the directory alone.
bool CZipEntryCheck::CheckEntry(const CZipEntryInfo &info, CZipPlannedEntry *entry, QString *why)
{
    const QString &name = info.name;
    entry->name = name;
    entry->unixMode = UnixModeOf(info);
    if (!ResolveEntryName(name, &entry->components, why))
        return false;
    if (info.method == MethodAes)
        return Refuse(why, "entry " + name + " is encrypted (AES); repack it without a password");
    if (info.flags & EncryptedFlag)
        return Refuse(why, "entry " + name + " is encrypted (ZipCrypto); repack it without a password");
    if (info.method != MethodStored && !CZipDecoder::Reads(info.method))
        return Refuse(why, QString("entry %1 uses %2 (method %3), which this installer cannot unpack; "
                                   "repack it with deflate")
                               .arg(name, MethodName(info.method)).arg(info.method));
    if (!Kind(name, entry->unixMode, m_mode, &entry->kind))
        return Refuse(why, "entry " + name + " is a device, FIFO or socket; leave it out of the package");
    if (entry->kind != CZipPlannedEntry::Folder && entry->components.isEmpty())
        return Refuse(why, "entry " + name + " names the destination itself; " + RenameFix);
    // Windows takes such a name for something else: a device, an alternate data stream of a
    // file, or another file (a trailing dot or space is dropped).
    for (const QString &part : m_mode == CZipHelper::PlainFiles ? entry->components : QStringList()) {
        const QString problem = WindowsNameProblem(part);
        if (!problem.isEmpty())
            return Refuse(why, "entry " + name + " cannot be unpacked on Windows: " + problem + "; rename it");
    }
    // Deeper than the folder page keeps room for, the installed programs could not open it.
    // (The publisher's check sums these up per package itself.)
    const int depth = int(entry->components.join('/').size());
    if (m_mode == CZipHelper::PlainFiles && !m_root.isEmpty() && depth > WindowsPackagedPathBudget)
        return Refuse(why, QString("entry %1 (%2 characters) is deeper than the %3 characters a path in a Windows "
                                   "package may have; shorten it")
                               .arg(name)
                               .arg(depth)
                               .arg(WindowsPackagedPathBudget));
    return m_reader.DataStart(info, &entry->dataStart, why);
}

// Takes the entry's place in archive order: a later entry of the same name replaces an earlier
// link, and no entry is written through one of the archive's links.
bool CZipEntryCheck::Place(const CZipEntryInfo &info, CZipPlannedEntry &entry, QString *why)
{
    const QStringList &components = entry.components;
    const QString path = components.join('/');
    DropLink(path);
    const int folders = entry.kind == CZipPlannedEntry::Folder ? components.size() : components.size() - 1;
    for (int length = 1; length <= folders; ++length) {
        const QString folder = Join(components, length);
        if (m_linkKeys.contains(LinkKey(folder)))
            return Refuse(why, "entry " + entry.name + " goes through the symbolic link " + folder
                                   + "; put the entry where the link leads");
        m_folders.insert(folder);
    }
    return entry.kind != CZipPlannedEntry::Link || ReadLinkTarget(info, entry, why);
}

// The whole content of a small entry (checked by the caller to be small).
bool CZipEntryCheck::ReadSmallEntry(const CZipPlannedEntry &entry, QByteArray *content, QString *why)
{
    const CZipEntryInfo &info = m_reader.Entries()[entry.index];
    const CZipDataReader::Sink append = [content](const char *data, qint64 size) {
        content->append(data, int(size));
        return true;
    };
    const CZipDataSpan span {entry.name, info.method, entry.dataStart, info.packedSize, info.size, info.crc};
    const auto read = [this](quint64 offset, char *data, qint64 size) { return m_reader.ReadAt(offset, data, size); };
    return CZipDataReader().ReadEntry(read, span, append, why);
}

// A link's target is its content.
bool CZipEntryCheck::ReadLinkTarget(const CZipEntryInfo &info, const CZipPlannedEntry &entry, QString *why)
{
    if (info.size > MaxLinkTarget)
        return Refuse(why, QString("symbolic link %1 has a target of %2 bytes; %3").arg(entry.name).arg(info.size).arg(LinkFix));
    QByteArray target;
    if (!ReadSmallEntry(entry, &target, why))
        return false;
    AddLink(CZipPlannedLink {entry.name, entry.components.join('/'), DecodeZipLinkTarget(target, info.flags)});
    return true;
}

void CZipEntryCheck::AddLink(const CZipPlannedLink &link)
{
    if (!m_links.contains(link.path))
        ++m_linkKeys[LinkKey(link.path)];
    m_links.insert(link.path, link);
}

void CZipEntryCheck::DropLink(const QString &path)
{
    const QString key = LinkKey(path);
    if (m_links.remove(path) && --m_linkKeys[key] == 0)
        m_linkKeys.remove(key);
}

// A link must lead inside the package: a relative target, followed from the link's own folder
// through the archive's links as the system will follow it. ".." may only step back out of a
// folder this archive makes itself: packages are merged into one tree later, and a ".." after a
// name another package makes a link could otherwise climb out of the tree.
bool CZipEntryCheck::CheckLinkTarget(const CZipPlannedLink &link, QString *why)
{
    const QString shown = "symbolic link " + link.entryName + " -> " + link.target;
    if (link.target.isEmpty() || link.target.startsWith('/') || link.target.contains('\\')
        || link.target.contains(QChar(0)))
        return Refuse(why, shown + " is not a plain relative path; " + LinkFix);
    QStringList place = link.path.split('/');
    place.removeLast();
    int depth = 0;
    return Follow(&place, link.target.split('/', Qt::SkipEmptyParts), false, &depth, shown, why);
}

// Walks `parts` from `place`; every link met on the way (and the last part, with expandLast) is
// replaced by where it leads.
bool CZipEntryCheck::Follow(QStringList *place, const QStringList &parts, bool expandLast, int *depth,
                            const QString &shown, QString *why)
{
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == ".")
            continue;
        if (part == "..") {
            if (place->isEmpty())
                return Refuse(why, shown + " leads out of the package; " + LinkFix);
            if (!m_folders.contains(place->join('/')) || m_linksByKey.contains(LinkKey(place->join('/'))))
                return Refuse(why, shown + " climbs with \"..\" out of " + place->join('/')
                                       + ", which is no folder of this package; " + LinkFix);
            place->removeLast();
            continue;
        }
        place->append(part);
        const QString path = place->join('/');
        if (IsLinkOnDisk(path))
            return Refuse(why, shown + " passes through the symbolic link " + path + ", which is not the package's");
        const auto link = m_linksByKey.constFind(LinkKey(path));
        if (link == m_linksByKey.constEnd() || (i == parts.size() - 1 && !expandLast))
            continue;
        if (++*depth > MaxLinkDepth)
            return Refuse(why, QString("%1 goes through more than %2 links; %3").arg(shown).arg(MaxLinkDepth).arg(LinkFix));
        if (link->target.isEmpty() || link->target.startsWith('/') || link->target.contains('\\'))
            return Refuse(why, shown + " passes through the symbolic link " + path + ", which leads out of the package");
        place->removeLast();
        if (!Follow(place, link->target.split('/', Qt::SkipEmptyParts), true, depth, shown, why))
            return false;
    }
    return true;
}

QStringList CZipEntryCheck::BundleProblems()
{
    QStringList paths;
    QHash<QString, const CZipPlannedEntry *> byKey;  // the entry that ends at each path
    for (const CZipPlannedEntry &entry : qAsConst(m_plan)) {
        const QString path = entry.components.join('/');
        paths << (entry.kind == CZipPlannedEntry::Folder ? path + "/" : path);
        byKey.insert(LinkKey(path), &entry);
    }
    QStringList problems;
    for (const QString &bundle : BundlesOf(paths)) {
        const CZipPlannedEntry *plist = byKey.value(LinkKey(bundle + "/Contents/Info.plist"));
        QByteArray text;
        QString why;
        const bool readable = plist && plist->kind == CZipPlannedEntry::File
                              && m_reader.Entries()[plist->index].size <= MaxInfoPlist;
        if (readable && !ReadSmallEntry(*plist, &text, &why)) {
            problems << why;
            continue;
        }
        QString program;
        if (!BundleProgramPath(bundle, text, &program))
            continue;
        const CZipPlannedEntry *entry = byKey.value(LinkKey(program));
        if (!entry || entry->kind == CZipPlannedEntry::Folder)
            problems << MissingBundleProgramText(program);
        else if (entry->kind == CZipPlannedEntry::File && !(entry->unixMode & AnyExecute))
            problems << BundleProgramNotExecutableText(program);
    }
    return problems;
}

bool CZipEntryCheck::IsLinkOnDisk(const QString &path) const
{
    return !m_root.isEmpty() && QFileInfo(m_root + "/" + path).isSymLink();
}
