#include "install/CZipHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTextCodec>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace {

const qint64 PieceSize = 1 << 20;
const quint64 MaxLinkTarget = 4096;  // PATH_MAX
const quint16 EncryptedFlag = 0x1;
const quint16 Utf8NameFlag = 0x800;

// The entry's Unix mode sits in the high 16 bits of its external attributes when it was made on
// Unix or macOS.
const int HostUnix = 3;
const int HostMacOs = 19;
const quint32 TypeMask = 0170000;
const quint32 TypeFile = 0100000;
const quint32 TypeFolder = 0040000;
const quint32 TypeLink = 0120000;
const quint32 AnyExecute = 0111;

const QFileDevice::Permissions FolderPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther;

enum class EntryKind { Folder, File, Link, Special };

struct Entry
{
    QString name;           // as in the archive, for messages
    QStringList components; // its place below the destination
    EntryKind kind = EntryKind::File;
    quint32 unixMode = 0;   // 0 when the archive holds none
    quint64 size = 0;
    bool utf8 = false;
};

struct PendingLink
{
    QString entryName;
    QString path;  // below the destination, '/'-separated
    QString target;
};

// What one extraction carries from entry to entry.
struct Extraction
{
    QString root;
    CZipHelper::ExtractMode mode;
    QSet<QString> realFolders;         // folders below the root already checked: no symbolic links
    QMap<QString, PendingLink> links;  // by path; made after every other entry
    QHash<QString, int> linkKeys;      // how many of the links have each LinkKey
    QByteArray piece;                  // the copy buffer, one for all entries
    const std::atomic<bool> *stop = nullptr;  // set from another thread to stop early
};

bool Refuse(QString *why, const QString &reason)
{
    *why = reason;
    return false;
}

bool StopAsked(const std::atomic<bool> *stop)
{
    return stop && stop->load();
}

const char *const StoppedText = "unpacking was stopped";

// The key that finds a link whatever the case or Unicode form of a name that reaches it: on
// macOS and Windows "Lib" and "lib" are the same folder.
QString LinkKey(const QString &path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

void AddLink(Extraction &x, const PendingLink &link)
{
    if (!x.links.contains(link.path))
        ++x.linkKeys[LinkKey(link.path)];
    x.links.insert(link.path, link);
}

void DropLink(Extraction &x, const QString &path)
{
    const QString key = LinkKey(path);
    if (x.links.remove(path) && --x.linkKeys[key] == 0)
        x.linkKeys.remove(key);
}

// Is `path` one of the archive's links, in any spelling a case-insensitive disk takes for it?
bool IsArchiveLink(const Extraction &x, const QString &path)
{
    return x.linkKeys.contains(LinkKey(path));
}

// The entry's place below the destination, "." and empty components dropped and ".." resolved.
// A backslash counts as a separator: Windows takes it as one. Empty, absolute ("/x", "\x",
// "C:/x") and climbing names are refused.
bool ResolveEntryName(const QString &name, QStringList *components, QString *why)
{
    if (name.isEmpty())
        return Refuse(why, "entry with an empty name");
    if (name.contains(QChar(0)))
        return Refuse(why, "entry " + name + " has a NUL character in its name");
    const QString slashed = QString(name).replace('\\', '/');
    if (slashed.startsWith('/') || (slashed.size() >= 2 && slashed[1] == ':'))
        return Refuse(why, "entry " + name + " has an absolute name");
    for (const QString &part : slashed.split('/', Qt::SkipEmptyParts)) {
        if (part == "..") {
            if (components->isEmpty())
                return Refuse(why, "entry " + name + " leaves the destination");
            components->removeLast();
        } else if (part != ".") {
            components->append(part);
        }
    }
    return true;
}

quint32 UnixModeOf(const QuaZipFileInfo64 &info)
{
    const int host = info.versionCreated >> 8;
    return host == HostUnix || host == HostMacOs ? info.externalAttr >> 16 : 0;
}

EntryKind KindOf(const QString &name, quint32 unixMode, CZipHelper::ExtractMode mode)
{
    const quint32 type = unixMode & TypeMask;
    if (name.endsWith('/') || name.endsWith('\\') || type == TypeFolder)
        return EntryKind::Folder;
    if (type == 0 || type == TypeFile)
        return EntryKind::File;
    if (type == TypeLink)
        return mode == CZipHelper::UnixTree ? EntryKind::Link : EntryKind::File;
    return EntryKind::Special;
}

bool ReadEntryHeader(QuaZip &zip, CZipHelper::ExtractMode mode, Entry *entry, QString *why)
{
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return Refuse(why, QString("cannot read an entry header (error %1)").arg(zip.getZipError()));
    // QuaZip itself decodes names flagged as UTF-8 as UTF-8, the others with the archive's codec.
    entry->name = info.name;
    entry->unixMode = UnixModeOf(info);
    entry->kind = KindOf(info.name, entry->unixMode, mode);
    entry->size = info.uncompressedSize;
    entry->utf8 = (info.flags & Utf8NameFlag) != 0;
    if (!ResolveEntryName(info.name, &entry->components, why))
        return false;
    if (info.flags & EncryptedFlag)
        return Refuse(why, "entry " + info.name + " is encrypted");
    if (entry->kind == EntryKind::Special)
        return Refuse(why, "entry " + info.name + " is a device, FIFO or socket");
    if (entry->kind != EntryKind::Folder && entry->components.isEmpty())
        return Refuse(why, "entry " + info.name + " names the destination itself");
    return true;
}

QString Join(const QStringList &components, int count)
{
    return QStringList(components.mid(0, count)).join('/');
}

// The first of the archive's symbolic links that a path of `count` components goes through.
QString LinkOnTheWay(const Extraction &x, const QStringList &components, int count)
{
    for (int length = 1; length <= count; ++length) {
        const QString path = Join(components, length);
        if (IsArchiveLink(x, path))
            return path;
    }
    return QString();
}

// Creates the missing folders of a path. Every folder on the way below the root must be a real
// folder: a symbolic link there, from anywhere, could lead the writes outside.
bool MakeFolders(Extraction &x, const QStringList &components, int count, const QString &entryName,
                 QString *why)
{
    for (int length = 1; length <= count; ++length) {
        const QString path = Join(components, length);
        if (x.realFolders.contains(path))
            continue;
        const QString full = x.root + "/" + path;
        const QFileInfo info(full);
        if (info.isSymLink())
            return Refuse(why, "entry " + entryName + " goes through the symbolic link " + path);
        if (info.exists() && !info.isDir())
            return Refuse(why, "entry " + entryName + " needs a folder where the file " + path + " is");
        if (!info.exists()
            && (!QDir().mkdir(full)
                || (x.mode == CZipHelper::UnixTree && !QFile::setPermissions(full, FolderPermissions))))
            return Refuse(why, "cannot create the folder " + path + " for entry " + entryName);
        x.realFolders.insert(path);
    }
    return true;
}

// Makes room for a new file or link: what is there is removed, never written in place (a hard
// link would carry the write to its other names); an existing folder refuses the entry.
bool ClearTarget(const QString &full, const QString &entryName, QString *why)
{
    const QFileInfo info(full);
    if (info.isDir() && !info.isSymLink())
        return Refuse(why, "entry " + entryName + " would replace a folder");
    QFile existing(full);
    if ((info.exists() || info.isSymLink()) && !existing.remove())
        return Refuse(why, "cannot replace " + entryName + ": " + existing.errorString());
    return true;
}

// QIODevice::write may write less than asked; the next call then reports why (a full disk).
bool WriteAll(QFile &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies the entry's data in pieces, so memory stays bounded whatever its size.
bool CopyPieces(QuaZipFile &in, QFile &out, QByteArray &piece, const std::atomic<bool> *stop,
                const QString &entryName, qint64 *copied, QString *why)
{
    for (;;) {
        if (StopAsked(stop))
            return Refuse(why, StoppedText);
        const qint64 got = in.read(piece.data(), piece.size());
        if (got < 0)
            return Refuse(why, QString("corrupt data in %1 (error %2)").arg(entryName).arg(in.getZipError()));
        if (got == 0)
            return true;
        if (!WriteAll(out, piece.constData(), got))
            return Refuse(why, "write failed for " + entryName + ": " + out.errorString());
        *copied += got;
    }
}

// The CRC is only checked at close, and only when every byte was read: a deflate stream that
// ends early gives a short entry with no error, hence the size check.
bool FinishReading(QuaZipFile &in, const Entry &entry, qint64 read, QString *why)
{
    in.close();
    if (in.getZipError() == UNZ_CRCERROR)
        return Refuse(why, "CRC error in " + entry.name);
    if (in.getZipError() != UNZ_OK)
        return Refuse(why, QString("cannot read %1 (error %2)").arg(entry.name).arg(in.getZipError()));
    if (quint64(read) != entry.size)
        return Refuse(why, QString("%1 is cut short: %2 of %3 bytes").arg(entry.name).arg(read).arg(entry.size));
    return true;
}

bool OpenEntry(QuaZipFile &in, const Entry &entry, QString *why)
{
    return in.open(QIODevice::ReadOnly)
           || Refuse(why, QString("cannot read %1 (error %2)").arg(entry.name).arg(in.getZipError()));
}

QFileDevice::Permissions FilePermissions(quint32 unixMode)
{
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (unixMode & AnyExecute)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return permissions;
}

bool ExtractFile(Extraction &x, QuaZip &zip, const Entry &entry, QString *why)
{
    const QString full = x.root + "/" + entry.components.join('/');
    QuaZipFile in(&zip);
    if (!OpenEntry(in, entry, why) || !ClearTarget(full, entry.name, why))
        return false;
    QFile out(full);
    // NewOnly: created here, never opened through a link that appeared in the meantime.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return Refuse(why, "cannot create " + entry.name + ": " + out.errorString());
    qint64 copied = 0;
    bool ok = (x.mode != CZipHelper::UnixTree || out.setPermissions(FilePermissions(entry.unixMode))
               || Refuse(why, "cannot set the permissions of " + entry.name + ": " + out.errorString()))
              && CopyPieces(in, out, x.piece, x.stop, entry.name, &copied, why);
    out.close();
    if (ok && out.error() != QFileDevice::NoError)
        ok = Refuse(why, "write failed for " + entry.name + ": " + out.errorString());
    ok = ok && FinishReading(in, entry, copied, why);
    if (!ok)
        out.remove();
    return ok;
}

// A link's target is its content, decoded like the names so that it finds the entry it names.
bool ReadLink(Extraction &x, QuaZip &zip, const Entry &entry, QString *why)
{
    if (entry.size > MaxLinkTarget)
        return Refuse(why, QString("symbolic link %1 has a target of %2 bytes").arg(entry.name).arg(entry.size));
    QuaZipFile in(&zip);
    if (!OpenEntry(in, entry, why))
        return false;
    const QByteArray target = in.read(MaxLinkTarget + 1);
    if (!FinishReading(in, entry, target.size(), why))
        return false;
    const QString path = entry.components.join('/');
    const QString text = entry.utf8 ? QString::fromUtf8(target) : zip.getFileNameCodec()->toUnicode(target);
    AddLink(x, PendingLink {entry.name, path, text});
    return true;
}

bool ExtractEntry(Extraction &x, QuaZip &zip, QString *why)
{
    Entry entry;
    if (!ReadEntryHeader(zip, x.mode, &entry, why))
        return false;
    const QStringList &components = entry.components;
    // A later entry of the same name replaces an earlier link; no entry is written through one.
    DropLink(x, components.join('/'));
    const int folders = entry.kind == EntryKind::Folder ? components.size() : components.size() - 1;
    const QString link = LinkOnTheWay(x, components, folders);
    if (!link.isEmpty())
        return Refuse(why, "entry " + entry.name + " goes through the symbolic link " + link);
    if (!MakeFolders(x, components, folders, entry.name, why))
        return false;
    switch (entry.kind) {
    case EntryKind::Folder:
        return true;
    case EntryKind::Link:
        return ReadLink(x, zip, entry, why);
    default:
        return ExtractFile(x, zip, entry, why);
    }
}

// Is `path` (below the root) a link of the archive or one already on disk?
bool IsLink(const Extraction &x, const QString &path)
{
    return IsArchiveLink(x, path) || QFileInfo(x.root + "/" + path).isSymLink();
}

// A link must lead inside the destination: a relative target without "..", resolved from the
// link's own folder. The target may pass through no other link; only its last component may be
// one (lib.so -> lib.so.5 -> lib.so.5.14.2).
bool CheckLinkTarget(const Extraction &x, const PendingLink &link, QString *why)
{
    const QString shown = "symbolic link " + link.entryName + " -> " + link.target;
    if (link.target.isEmpty() || link.target.startsWith('/') || link.target.contains('\\')
        || link.target.contains(QChar(0)))
        return Refuse(why, shown + " is not a plain relative path");
    // A link may only point down from its own folder. ".." is refused even where it stays inside
    // this archive: packages are merged into one tree later, and two links that each stay inside
    // their own package (a/b/r -> ../.. and x -> a/b/r/../..) can together lead out of it.
    QStringList place = link.path.split('/');
    place.removeLast();
    const QStringList parts = link.target.split('/', Qt::SkipEmptyParts);
    if (parts.contains(".."))
        return Refuse(why, shown + " climbs with \"..\"");
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] == ".")
            continue;
        place.append(parts[i]);
        if (i < parts.size() - 1 && IsLink(x, place.join('/')))
            return Refuse(why, shown + " passes through the symbolic link " + place.join('/'));
    }
    return true;
}

// Links come last, so that no entry can be written through one; all are checked before any is made.
bool CreateLinks(const Extraction &x, QString *why)
{
    for (const PendingLink &link : x.links) {
        if (!CheckLinkTarget(x, link, why))
            return false;
    }
    for (const PendingLink &link : x.links) {
        const QString full = x.root + "/" + link.path;
        if (!ClearTarget(full, link.entryName, why))
            return false;
        if (!QFile::link(link.target, full))
            return Refuse(why, "cannot create the symbolic link " + link.entryName);
    }
    return true;
}

// QuaZip refuses to open an archive without entries: nothing but the end record (22 bytes and
// an optional comment). There is nothing to unpack.
bool IsEmptyArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray end = file.read(22);
    if (end.size() != 22 || !end.startsWith("PK\x05\x06"))
        return false;
    const auto field = [&end](int at) { return quint8(end[at]) | quint8(end[at + 1]) << 8; };
    return field(10) == 0 && 22 + field(20) == file.size();
}

bool RefuseArchive(const QString &path, int zipError, QString *why)
{
    qDebug() << "CZipHelper: cannot open" << path << "QuaZip error" << zipError;
    QFile file(path);
    const QString reason = file.open(QIODevice::ReadOnly) ? "not a ZIP file" : file.errorString();
    return Refuse(why, QString("cannot open archive: %1 (error %2)").arg(reason).arg(zipError));
}

bool Extract(const QString &archivePath, const QString &destDir, CZipHelper::ExtractMode mode,
             const std::atomic<bool> *stop, QString *why)
{
    QuaZip zip(archivePath);
    zip.setFileNameCodec("IBM866");
    if (!zip.open(QuaZip::mdUnzip))
        return IsEmptyArchive(archivePath) || RefuseArchive(archivePath, zip.getZipError(), why);
    Extraction x {QDir(destDir).absolutePath(), mode, {}, {}, {}, QByteArray(PieceSize, Qt::Uninitialized)};
    x.stop = stop;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (StopAsked(stop))
            return Refuse(why, StoppedText);
        if (!ExtractEntry(x, zip, why))
            return false;
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        return Refuse(why, QString("cannot read the archive's directory (error %1)").arg(zip.getZipError()));
    return CreateLinks(x, why);
}

}  // namespace

void CZipHelper::SetStopFlag(const std::atomic<bool> *stop)
{
    m_stop = stop;
}

bool CZipHelper::ExtractArchive(const QString &archivePath)
{
    return ExtractArchive(archivePath, QFileInfo(archivePath).path(), PlainFiles);
}

bool CZipHelper::ExtractArchive(const QString &archivePath, const QString &destDir, ExtractMode mode,
                                QString *error)
{
    QString why;
    const bool ok = Extract(archivePath, destDir, mode, m_stop, &why);
    if (!ok && error)
        *error = why;
    return ok;
}
