#include "install/CZipHelper.h"

#include "install/FreeSpace.h"

#include "install/WindowsFileName.h"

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
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const qint64 PieceSize = 1 << 20;
const quint64 MiB = 1 << 20;
// Room left over on the staging file system beyond what an archive declares.
const quint64 SpareRoom = 64 * MiB;
const int MethodStored = 0;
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
    quint32 crc = 0;
    int method = 0;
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
    QByteArray piece;                  // the output buffer, one for all entries
    QByteArray packed;                 // the input buffer: the entry's data as stored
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
    entry->crc = info.crc;
    entry->method = info.method;
    entry->utf8 = (info.flags & Utf8NameFlag) != 0;
    if (!ResolveEntryName(info.name, &entry->components, why))
        return false;
    if (info.flags & EncryptedFlag)
        return Refuse(why, "entry " + info.name + " is encrypted");
    if (entry->kind == EntryKind::Special)
        return Refuse(why, "entry " + info.name + " is a device, FIFO or socket");
    if (entry->kind != EntryKind::Folder && entry->components.isEmpty())
        return Refuse(why, "entry " + info.name + " names the destination itself");
    // Windows takes such a name for something else: a device, an alternate data stream of a
    // file, or another file (a trailing dot or space is dropped).
    for (const QString &part : mode == CZipHelper::PlainFiles ? entry->components : QStringList()) {
        const QString problem = WindowsNameProblem(part);
        if (!problem.isEmpty())
            return Refuse(why, "entry " + info.name + " cannot be unpacked on Windows: " + problem);
    }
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

// A symbolic link, or on Windows a junction or any other reparse point: Qt knows links there
// by their reparse tag, which Wine does not report, so the attribute decides as well.
bool IsLinkOnDisk(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(
        QDir::toNativeSeparators(info.absoluteFilePath()).utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
#endif
    return info.isSymLink() || info.isJunction();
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
        if (IsLinkOnDisk(info))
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

using Sink = std::function<bool(const char *data, qint64 size)>;

// Hands `size` bytes of an entry's content to the sink, refusing any beyond the declared size.
bool Deliver(const Entry &entry, const char *data, qint64 size, quint64 *delivered, uLong *crc,
             const Sink &sink, QString *why)
{
    if (quint64(size) > entry.size - *delivered)
        return Refuse(why, QString("%1 holds more than its declared %2 bytes").arg(entry.name).arg(entry.size));
    *delivered += quint64(size);
    *crc = crc32(*crc, reinterpret_cast<const Bytef *>(data), uInt(size));
    return sink(data, size);
}

// Inflates one piece of stored data; *ended once the deflate stream has ended.
bool InflatePiece(Extraction &x, const Entry &entry, z_stream &stream, qint64 got, bool *ended, quint64 *delivered,
                  uLong *crc, const Sink &sink, QString *why)
{
    stream.next_in = reinterpret_cast<Bytef *>(x.packed.data());
    stream.avail_in = uInt(got);
    while (stream.avail_in > 0 && !*ended) {
        stream.next_out = reinterpret_cast<Bytef *>(x.piece.data());
        stream.avail_out = uInt(x.piece.size());
        const uInt inputBefore = stream.avail_in;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = x.piece.size() - qint64(stream.avail_out);
        const bool stuck = produced == 0 && stream.avail_in == inputBefore;
        if ((result != Z_OK && result != Z_STREAM_END) || stuck)
            return Refuse(why, QString("corrupt data in %1 (error %2)").arg(entry.name).arg(result));
        *ended = result == Z_STREAM_END;
        if (!Deliver(entry, x.piece.constData(), produced, delivered, crc, sink, why))
            return false;
    }
    return true;
}

// Reads the entry as stored and inflates it here, in pieces, so memory stays bounded whatever
// its size. QuaZip's own reading stops at the declared size without a word, so data beyond it
// would go unnoticed; here it fails the entry, as does data short of it or a wrong CRC.
bool ReadEntryData(Extraction &x, QuaZip &zip, const Entry &entry, const Sink &sink, QString *why)
{
    if (entry.method != MethodStored && entry.method != Z_DEFLATED)
        return Refuse(why, QString("%1 uses the unknown compression method %2").arg(entry.name).arg(entry.method));
    QuaZipFile in(&zip);
    int method = 0;
    int level = 0;
    if (!in.open(QIODevice::ReadOnly, &method, &level, true))
        return Refuse(why, QString("cannot read %1 (error %2)").arg(entry.name).arg(in.getZipError()));
    z_stream stream {};
    if (entry.method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Refuse(why, "cannot inflate " + entry.name);
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ending(entry.method == Z_DEFLATED ? &stream : nullptr,
                                                                inflateEnd);
    quint64 delivered = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ended = entry.method == MethodStored;
    for (;;) {
        if (StopAsked(x.stop))
            return Refuse(why, StoppedText);
        const qint64 got = in.read(x.packed.data(), x.packed.size());
        if (got < 0)
            return Refuse(why, QString("corrupt data in %1 (error %2)").arg(entry.name).arg(in.getZipError()));
        if (got == 0)
            break;
        const bool ok = entry.method == MethodStored
                            ? Deliver(entry, x.packed.constData(), got, &delivered, &crc, sink, why)
                            : InflatePiece(x, entry, stream, got, &ended, &delivered, &crc, sink, why);
        if (!ok)
            return false;
    }
    if (!ended)
        return Refuse(why, QString("corrupt data in %1 (the stream does not end)").arg(entry.name));
    if (delivered != entry.size)
        return Refuse(why, QString("%1 is cut short: %2 of %3 bytes").arg(entry.name).arg(delivered).arg(entry.size));
    if (crc != entry.crc)
        return Refuse(why, "CRC error in " + entry.name);
    return true;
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
    if (!ClearTarget(full, entry.name, why))
        return false;
    QFile out(full);
    // NewOnly: created here, never opened through a link that appeared in the meantime.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return Refuse(why, "cannot create " + entry.name + ": " + out.errorString());
    const Sink toFile = [&out, &entry, why](const char *data, qint64 size) {
        return WriteAll(out, data, size) || Refuse(why, "write failed for " + entry.name + ": " + out.errorString());
    };
    bool ok = (x.mode != CZipHelper::UnixTree || out.setPermissions(FilePermissions(entry.unixMode))
               || Refuse(why, "cannot set the permissions of " + entry.name + ": " + out.errorString()))
              && ReadEntryData(x, zip, entry, toFile, why);
    out.close();
    if (ok && out.error() != QFileDevice::NoError)
        ok = Refuse(why, "write failed for " + entry.name + ": " + out.errorString());
    if (!ok)
        out.remove();
    return ok;
}

// A link's target is its content, decoded like the names so that it finds the entry it names.
bool ReadLink(Extraction &x, QuaZip &zip, const Entry &entry, QString *why)
{
    if (entry.size > MaxLinkTarget)
        return Refuse(why, QString("symbolic link %1 has a target of %2 bytes").arg(entry.name).arg(entry.size));
    QByteArray target;
    const Sink toTarget = [&target](const char *data, qint64 size) {
        target.append(data, int(size));
        return true;
    };
    if (!ReadEntryData(x, zip, entry, toTarget, why))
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

// Where an entry's data lies in the archive: from its first stored byte, `length` bytes.
struct StoredSpan
{
    quint64 start;
    quint64 length;
    QString name;
};

bool ReadStoredSpan(QuaZip &zip, StoredSpan *span, quint64 *declared, QString *why)
{
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return Refuse(why, QString("cannot read an entry header (error %1)").arg(zip.getZipError()));
    QuaZipFile in(&zip);
    int method = 0;
    int level = 0;
    if (!in.open(QIODevice::ReadOnly, &method, &level, true))
        return Refuse(why, QString("cannot read %1 (error %2)").arg(info.name).arg(in.getZipError()));
    *span = {unzGetCurrentFileZStreamPos64(zip.getUnzFile()), info.compressedSize, info.name};
    *declared = info.uncompressedSize;
    return true;
}

QString MiBText(quint64 bytes, bool roundUp)
{
    return QString::number(bytes / MiB + (roundUp && bytes % MiB != 0));
}

// The destination may not exist yet (a first installation); its file system is the one of the
// closest folder above it that does. Windows tells nothing about a missing path.
QString NearestExistingFolder(const QString &path)
{
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

// Before anything is written: entries must not share bytes of the archive (a few kilobytes
// could otherwise unpack to any size), and what they declare, plus some room to spare, must
// fit the destination's file system. Data beyond a declared size fails its entry later.
bool CheckRoom(QuaZip &zip, const QString &destDir, QString *why)
{
    QVector<StoredSpan> spans;
    quint64 needed = SpareRoom;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        StoredSpan span {};
        quint64 declared = 0;
        if (!ReadStoredSpan(zip, &span, &declared, why))
            return false;
        needed = declared > std::numeric_limits<quint64>::max() - needed ? std::numeric_limits<quint64>::max()
                                                                          : needed + declared;
        if (span.length > 0)
            spans << span;
    }
    std::stable_sort(spans.begin(), spans.end(), [](const StoredSpan &a, const StoredSpan &b) { return a.start < b.start; });
    for (int i = 1; i < spans.size(); ++i) {
        if (spans[i].start - spans[i - 1].start < spans[i - 1].length)
            return Refuse(why, "entries " + spans[i - 1].name + " and " + spans[i].name + " share bytes of the archive");
    }
    const QString measured = NearestExistingFolder(destDir);
    const qint64 available = FreeBytesAt(measured);
    if (available < 0)
        return Refuse(why, "cannot tell the free space of " + measured);
    const quint64 free = quint64(available);
    if (needed > free)
        return Refuse(why, QString("needs %1 MiB, %2 MiB free").arg(MiBText(needed, true), MiBText(free, false)));
    return true;
}

bool Extract(const QString &archivePath, const QString &destDir, CZipHelper::ExtractMode mode,
             const std::atomic<bool> *stop, QString *why)
{
    // The caller checked the destination, but it may have been swapped for a link since.
    if (IsLinkOnDisk(QFileInfo(QDir::cleanPath(destDir))))
        return Refuse(why, "the destination " + destDir + " is a link");
    QuaZip zip(archivePath);
    zip.setFileNameCodec("IBM866");
    if (!zip.open(QuaZip::mdUnzip))
        return IsEmptyArchive(archivePath) || RefuseArchive(archivePath, zip.getZipError(), why);
    if (!CheckRoom(zip, destDir, why))
        return false;
    Extraction x {QDir(destDir).absolutePath(), mode, {}, {}, {}, QByteArray(PieceSize, Qt::Uninitialized),
                  QByteArray(PieceSize, Qt::Uninitialized)};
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
