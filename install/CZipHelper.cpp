#include "install/CZipHelper.h"

#include "install/Crc32.h"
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
const quint16 DataDescriptorFlag = 0x8;
const quint16 Utf8NameFlag = 0x800;
const int LocalHeaderSize = 30;
const quint32 Zip64Marker = 0xFFFFFFFF;
const quint16 Zip64ExtraId = 0x0001;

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
    quint64 packedSize = 0;
    quint64 dataStart = 0;  // where its data begins in the archive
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
    CZipHelper::ExtractMode mode = CZipHelper::UnixTree;
    QSet<QString> realFolders;         // folders below the root already checked: no symbolic links
    QMap<QString, PendingLink> links;  // by path; made after every other entry
    QHash<QString, int> linkKeys;      // how many of the links have each LinkKey
    QByteArray piece;                  // the output buffer, one for all entries
    QByteArray packed;                 // the input buffer: the entry's data as stored
    const std::atomic<bool> *stop = nullptr;  // set from another thread to stop early
    QHash<quint64, CZipAheadEntry> ahead;     // unpacked ahead, by where its data begins
    QSet<quint64> aheadListed;                // of those, the ones the directory lists
    QSet<QString> writtenPaths;               // paths this extraction has written itself
};

Extraction NewExtraction(const QString &destDir, CZipHelper::ExtractMode mode, const std::atomic<bool> *stop)
{
    Extraction x;
    x.root = QDir(destDir).absolutePath();
    x.mode = mode;
    x.piece = QByteArray(PieceSize, Qt::Uninitialized);
    x.packed = QByteArray(PieceSize, Qt::Uninitialized);
    x.stop = stop;
    return x;
}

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
    entry->packedSize = info.compressedSize;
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
bool Deliver(const Entry &entry, const char *data, qint64 size, quint64 *delivered, quint32 *crc,
             const Sink &sink, QString *why)
{
    if (quint64(size) > entry.size - *delivered)
        return Refuse(why, QString("%1 holds more than its declared %2 bytes").arg(entry.name).arg(entry.size));
    *delivered += quint64(size);
    *crc = Crc32(*crc, data, size);
    return sink(data, size);
}

// Inflates one piece of stored data; *ended once the deflate stream has ended.
bool InflatePiece(Extraction &x, const Entry &entry, z_stream &stream, qint64 got, bool *ended, quint64 *delivered,
                  quint32 *crc, const Sink &sink, QString *why)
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
    quint32 crc = 0;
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
    x.writtenPaths.insert(entry.components.join('/'));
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
    x.writtenPaths.insert(path);
    const QString text = entry.utf8 ? QString::fromUtf8(target) : zip.getFileNameCodec()->toUnicode(target);
    AddLink(x, PendingLink {entry.name, path, text});
    return true;
}

// An entry unpacked ahead at the same place must be the one the directory describes there. A
// plain file is kept when nothing of this extraction has been written at its path since; a
// link's target was unpacked ahead as a file, which the link replaces at the end.
bool MatchesAhead(Extraction &x, const Entry &entry, bool *keep, QString *why)
{
    *keep = false;
    if (!x.ahead.contains(entry.dataStart))
        return true;
    const CZipAheadEntry &ahead = x.ahead[entry.dataStart];
    const bool folder = entry.kind == EntryKind::Folder;
    if (ahead.name != entry.name || ahead.crc != entry.crc || ahead.size != entry.size
        || ahead.packedSize != entry.packedSize || ahead.method != entry.method || ahead.folder != folder)
        return Refuse(why, "entry " + ahead.name + " as unpacked ahead is not the one the archive's directory lists");
    x.aheadListed.insert(entry.dataStart);
    const QString path = entry.components.join('/');
    const QFileInfo onDisk(x.root + "/" + path);
    *keep = entry.kind == EntryKind::File && !x.writtenPaths.contains(path) && onDisk.isFile() && !onDisk.isSymLink();
    if (*keep)
        x.writtenPaths.insert(path);
    return true;
}

bool KeepAheadFile(const Extraction &x, const Entry &entry, QString *why)
{
    const QString full = x.root + "/" + entry.components.join('/');
    if (x.mode == CZipHelper::UnixTree && !QFile::setPermissions(full, FilePermissions(entry.unixMode)))
        return Refuse(why, "cannot set the permissions of " + entry.name);
    return true;
}

// Where the entry's data begins, found through its local header: only an extraction that
// follows an unpack ahead needs it, to match the entries.
bool ReadDataStart(QuaZip &zip, Entry *entry, QString *why)
{
    QuaZipFile raw(&zip);
    int method = 0;
    int level = 0;
    if (!raw.open(QIODevice::ReadOnly, &method, &level, true))
        return Refuse(why, QString("cannot read %1 (error %2)").arg(entry->name).arg(raw.getZipError()));
    entry->dataStart = unzGetCurrentFileZStreamPos64(zip.getUnzFile());
    raw.close();
    return true;
}

bool ExtractEntry(Extraction &x, QuaZip &zip, QString *why)
{
    Entry entry;
    if (!ReadEntryHeader(zip, x.mode, &entry, why) || (!x.ahead.isEmpty() && !ReadDataStart(zip, &entry, why)))
        return false;
    bool keep = false;
    if (!MatchesAhead(x, entry, &keep, why))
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
    if (keep)
        return KeepAheadFile(x, entry, why);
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
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;  // a top that Qt does not call a root (a network share's name)
        folder = parent;
    }
    return folder;
}

// Before anything is written: entries must not share bytes of the archive (a few kilobytes
// could otherwise unpack to any size), and what they declare, plus some room to spare, must
// fit the destination's file system. Data beyond a declared size fails its entry later.
bool CheckRoom(QuaZip &zip, const QString &destDir, quint64 writtenAhead, QString *why)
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
    // What was unpacked ahead already takes its room.
    needed -= qMin(writtenAhead, needed - SpareRoom);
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
             const std::atomic<bool> *stop, const CZipAhead *ahead, QString *why)
{
    // The caller checked the destination, but it may have been swapped for a link since.
    if (IsLinkOnDisk(QFileInfo(QDir::cleanPath(destDir))))
        return Refuse(why, "the destination " + destDir + " is a link");
    QuaZip zip(archivePath);
    zip.setFileNameCodec("IBM866");
    const bool empty = !zip.open(QuaZip::mdUnzip);
    if (empty && !IsEmptyArchive(archivePath))
        return RefuseArchive(archivePath, zip.getZipError(), why);
    if (empty)
        return !ahead || ahead->entries.isEmpty()
               || Refuse(why, "entry " + ahead->entries.first().name + " as unpacked ahead is not in the archive's directory");
    if (!CheckRoom(zip, destDir, ahead ? ahead->bytesWritten : 0, why))
        return false;
    Extraction x = NewExtraction(destDir, mode, stop);
    for (const CZipAheadEntry &entry : ahead ? ahead->entries : QVector<CZipAheadEntry>())
        x.ahead.insert(entry.dataStart, entry);
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (StopAsked(stop))
            return Refuse(why, StoppedText);
        if (!ExtractEntry(x, zip, why))
            return false;
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        return Refuse(why, QString("cannot read the archive's directory (error %1)").arg(zip.getZipError()));
    for (auto entry = x.ahead.cbegin(); entry != x.ahead.cend(); ++entry)
        if (!x.aheadListed.contains(entry.key()))
            return Refuse(why, "entry " + entry->name + " as unpacked ahead is not in the archive's directory");
    return CreateLinks(x, why);
}

quint16 Le16(const char *at)
{
    return quint16(quint8(at[0]) | quint8(at[1]) << 8);
}

quint32 Le32(const char *at)
{
    return quint32(Le16(at)) | quint32(Le16(at + 2)) << 16;
}

quint64 Le64(const char *at)
{
    return quint64(Le32(at)) | quint64(Le32(at + 4)) << 32;
}

// A local header as the unpack ahead takes it: false for anything it leaves to the whole
// extraction.
struct LocalHeader
{
    Entry entry;
    quint64 dataStart = 0;
    quint64 next = 0;  // where the next local header is to be found
};

// The sizes a Zip64 extra field gives in place of those marked 0xFFFFFFFF, in its order.
bool ReadZip64Sizes(const QByteArray &extra, bool sizeMarked, bool packedMarked, Entry *entry)
{
    for (int at = 0; at + 4 <= extra.size();) {
        const quint16 id = Le16(extra.constData() + at);
        const int length = Le16(extra.constData() + at + 2);
        if (at + 4 + length > extra.size())
            return false;
        if (id == Zip64ExtraId) {
            const int needed = (sizeMarked ? 8 : 0) + (packedMarked ? 8 : 0);
            if (length < needed)
                return false;
            const char *field = extra.constData() + at + 4;
            if (sizeMarked) {
                entry->size = Le64(field);
                field += 8;
            }
            if (packedMarked)
                entry->packedSize = Le64(field);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

bool ReadLocalHeader(const CZipHelper::ArrivingRead &read, quint64 at, LocalHeader *header)
{
    char fixed[LocalHeaderSize];
    if (!read(at, fixed, LocalHeaderSize) || Le32(fixed) != 0x04034b50)
        return false;
    const quint16 flags = Le16(fixed + 6);
    Entry &entry = header->entry;
    entry.method = Le16(fixed + 8);
    entry.crc = Le32(fixed + 14);
    entry.packedSize = Le32(fixed + 18);
    entry.size = Le32(fixed + 22);
    entry.utf8 = (flags & Utf8NameFlag) != 0;
    if ((flags & EncryptedFlag) || (entry.method != MethodStored && entry.method != Z_DEFLATED))
        return false;
    // With a data descriptor the header may give the sizes and the CRC (writers that can seek
    // back fill them in) or leave them for the descriptor after the data: then there is nothing
    // to go by.
    const bool descriptor = (flags & DataDescriptorFlag) != 0;
    if (descriptor && (entry.crc == 0 || entry.packedSize == 0))
        return false;
    const int nameLength = Le16(fixed + 26);
    QByteArray name(nameLength, Qt::Uninitialized);
    QByteArray extra(Le16(fixed + 28), Qt::Uninitialized);
    if (!read(at + LocalHeaderSize, name.data(), name.size())
        || !read(at + LocalHeaderSize + quint64(nameLength), extra.data(), extra.size()))
        return false;
    const bool sizeMarked = entry.size == Zip64Marker;
    const bool packedMarked = entry.packedSize == Zip64Marker;
    if ((sizeMarked || packedMarked) && !ReadZip64Sizes(extra, sizeMarked, packedMarked, &entry))
        return false;
    // Decoded as QuaZip decodes the directory's names, so that the two can be compared.
    entry.name = entry.utf8 ? QString::fromUtf8(name) : QTextCodec::codecForName("IBM866")->toUnicode(name);
    entry.kind = KindOf(entry.name, 0, CZipHelper::UnixTree);
    QString why;
    if (!ResolveEntryName(entry.name, &entry.components, &why)
        || (entry.kind != EntryKind::Folder && entry.components.isEmpty()))
        return false;
    header->dataStart = at + LocalHeaderSize + quint64(nameLength) + quint64(extra.size());
    entry.dataStart = header->dataStart;
    header->next = header->dataStart + entry.packedSize;
    if (descriptor) {
        // Its signature is optional; CRC and sizes follow, the sizes in 8 bytes each for Zip64.
        char signature[4];
        if (!read(header->next, signature, sizeof signature))
            return false;
        header->next += (Le32(signature) == 0x08074b50 ? 4 : 0) + 4 + (sizeMarked || packedMarked ? 16 : 8);
    }
    return true;
}

// The entry's data as it arrives, checked as ReadEntryData checks it.
bool ReadArrivingData(Extraction &x, const CZipHelper::ArrivingRead &read, const LocalHeader &header,
                      const Sink &sink)
{
    const Entry &entry = header.entry;
    z_stream stream {};
    if (entry.method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ending(entry.method == Z_DEFLATED ? &stream : nullptr,
                                                                inflateEnd);
    quint64 delivered = 0;
    quint32 crc = 0;
    bool ended = entry.method == MethodStored;
    QString why;
    for (quint64 done = 0; done < entry.packedSize;) {
        const qint64 got = qint64(qMin(quint64(x.packed.size()), entry.packedSize - done));
        if (StopAsked(x.stop) || !read(header.dataStart + done, x.packed.data(), got))
            return false;
        done += quint64(got);
        const bool ok = entry.method == MethodStored
                            ? Deliver(entry, x.packed.constData(), got, &delivered, &crc, sink, &why)
                            : InflatePiece(x, entry, stream, got, &ended, &delivered, &crc, sink, &why);
        if (!ok)
            return false;
    }
    return ended && delivered == entry.size && crc == entry.crc;
}

bool ExtractArrivingFile(Extraction &x, const CZipHelper::ArrivingRead &read, const LocalHeader &header)
{
    const QString full = x.root + "/" + header.entry.components.join('/');
    QFile out(full);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    const Sink toFile = [&out](const char *data, qint64 size) { return WriteAll(out, data, size); };
    bool ok = ReadArrivingData(x, read, header, toFile);
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok)
        out.remove();
    return ok;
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
                                QString *error, const CZipAhead *ahead)
{
    QString why;
    const bool ok = Extract(archivePath, destDir, mode, m_stop, ahead, &why);
    if (!ok && error)
        *error = why;
    return ok;
}

void CZipHelper::ExtractAhead(const ArrivingRead &read, const QString &destDir, CZipAhead *ahead)
{
    Extraction x = NewExtraction(destDir, UnixTree, m_stop);
    const quint64 free = quint64(qMax<qint64>(0, FreeBytesAt(destDir)));
    quint64 declared = SpareRoom;
    QSet<QString> names;
    LocalHeader header;
    for (quint64 at = 0; !StopAsked(m_stop) && ReadLocalHeader(read, at, &(header = LocalHeader())); ) {
        const Entry &entry = header.entry;
        const QString path = entry.components.join('/');
        const bool folder = entry.kind == EntryKind::Folder;
        QString why;
        // A name met before (or one that differs only in case) is left to the whole extraction,
        // which knows which entry wins; so is whatever would not fit with the room to spare.
        if (names.contains(LinkKey(path)) || entry.size > free || declared > free - entry.size)
            return;
        names.insert(LinkKey(path));
        const int folders = folder ? entry.components.size() : entry.components.size() - 1;
        if (!MakeFolders(x, entry.components, folders, entry.name, &why))
            return;
        if (!folder && !ExtractArrivingFile(x, read, header))
            return;
        declared += entry.size;
        ahead->entries << CZipAheadEntry {entry.dataStart, entry.name, entry.crc, entry.size, entry.packedSize,
                                          entry.method, folder};
        ahead->bytesWritten += entry.size;
        at = header.next;
    }
}
