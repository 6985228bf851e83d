#include "install/CZipHelper.h"
#include "install/LittleEndian.h"

#include "install/CZipDataReader.h"
#include "install/CZipDecoder.h"
#include "install/CZipEntryCheck.h"
#include "install/CZipReader.h"
#include "install/FreeSpace.h"
#include "install/LinkTarget.h"
#include "install/ZipEntryName.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const quint64 MiB = 1 << 20;
// Room left over on the staging file system beyond what an archive declares.
const quint64 SpareRoom = 64 * MiB;
const int MethodStored = 0;
const quint16 EncryptedFlag = 0x1;
const quint16 DataDescriptorFlag = 0x8;
const int LocalHeaderSize = 30;
const quint32 Zip64Marker = 0xFFFFFFFF;
const quint16 Zip64ExtraId = 0x0001;
const quint32 AnyExecute = 0111;

const QFileDevice::Permissions FolderPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther;

// What one extraction carries from entry to entry.
struct Extraction
{
    QString root;
    CZipHelper::ExtractMode mode = CZipHelper::UnixTree;
    QSet<QString> realFolders;                // folders below the root already checked: no symbolic links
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

QString Join(const QStringList &components, int count)
{
    return QStringList(components.mid(0, count)).join('/');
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
        if (IsLinkOnDisk(full))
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

using Sink = CZipDataReader::Sink;

QFileDevice::Permissions FilePermissions(quint32 unixMode)
{
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (unixMode & AnyExecute)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return permissions;
}

CZipDataSpan SpanOf(const CZipEntryInfo &info, const CZipPlannedEntry &entry)
{
    return {entry.name, info.method, entry.dataStart, info.packedSize, info.size, info.crc};
}

bool ExtractFile(Extraction &x, CZipReader &reader, CZipDataReader &data, const CZipPlannedEntry &entry,
                 QString *why)
{
    x.writtenPaths.insert(entry.components.join('/'));
    const QString full = x.root + "/" + entry.components.join('/');
    if (!ClearTarget(full, entry.name, why))
        return false;
    QFile out(full);
    // NewOnly: created here, never opened through a link that appeared in the meantime.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return Refuse(why, "cannot create " + entry.name + ": " + out.errorString());
    const Sink toFile = [&out, &entry, why](const char *bytes, qint64 size) {
        return WriteAll(out, bytes, size) || Refuse(why, "write failed for " + entry.name + ": " + out.errorString());
    };
    const auto read = [&reader](quint64 offset, char *bytes, qint64 size) { return reader.ReadAt(offset, bytes, size); };
    bool ok = (x.mode != CZipHelper::UnixTree || out.setPermissions(FilePermissions(entry.unixMode))
               || Refuse(why, "cannot set the permissions of " + entry.name + ": " + out.errorString()))
              && data.ReadEntry(read, SpanOf(reader.Entries()[entry.index], entry), toFile, why);
    out.close();
    if (ok && out.error() != QFileDevice::NoError)
        ok = Refuse(why, "write failed for " + entry.name + ": " + out.errorString());
    if (!ok)
        out.remove();
    return ok;
}

// An entry unpacked ahead at the same place must be the one the directory describes there. A
// plain file is kept when nothing of this extraction has been written at its path since; a
// link's target was unpacked ahead as a file, which the link replaces at the end.
bool MatchesAhead(Extraction &x, const CZipEntryInfo &info, const CZipPlannedEntry &entry, bool *keep, QString *why)
{
    *keep = false;
    if (!x.ahead.contains(entry.dataStart))
        return true;
    const CZipAheadEntry &ahead = x.ahead[entry.dataStart];
    const bool folder = entry.kind == CZipPlannedEntry::Folder;
    if (ahead.name != entry.name || ahead.crc != info.crc || ahead.size != info.size
        || ahead.packedSize != info.packedSize || ahead.method != info.method || ahead.folder != folder)
        return Refuse(why, "entry " + ahead.name + " as unpacked ahead is not the one the archive's directory lists");
    x.aheadListed.insert(entry.dataStart);
    const QString path = entry.components.join('/');
    const QFileInfo onDisk(x.root + "/" + path);
    *keep = entry.kind == CZipPlannedEntry::File && !x.writtenPaths.contains(path) && onDisk.isFile()
            && !onDisk.isSymLink();
    if (*keep)
        x.writtenPaths.insert(path);
    return true;
}

bool KeepAheadFile(const Extraction &x, const CZipPlannedEntry &entry, QString *why)
{
    const QString full = x.root + "/" + entry.components.join('/');
    if (x.mode == CZipHelper::UnixTree && !QFile::setPermissions(full, FilePermissions(entry.unixMode)))
        return Refuse(why, "cannot set the permissions of " + entry.name);
    return true;
}

bool ExtractEntry(Extraction &x, CZipReader &reader, CZipDataReader &data, const CZipPlannedEntry &entry,
                  QString *why)
{
    bool keep = false;
    if (!MatchesAhead(x, reader.Entries()[entry.index], entry, &keep, why))
        return false;
    const int folders = entry.kind == CZipPlannedEntry::Folder ? entry.components.size() : entry.components.size() - 1;
    if (!MakeFolders(x, entry.components, folders, entry.name, why))
        return false;
    if (keep)
        return KeepAheadFile(x, entry, why);
    switch (entry.kind) {
    case CZipPlannedEntry::Folder:
        return true;
    case CZipPlannedEntry::Link:  // made at the end
        x.writtenPaths.insert(entry.components.join('/'));
        return true;
    default:
        return ExtractFile(x, reader, data, entry, why);
    }
}

// Links come last, so that no entry can be written through one; the entry check has followed
// every target before anything was written.
bool CreateLinks(const Extraction &x, const QMap<QString, CZipPlannedLink> &links, QString *why)
{
    for (const CZipPlannedLink &link : links) {
        const QString full = x.root + "/" + link.path;
        if (!ClearTarget(full, link.entryName, why))
            return false;
        if (!QFile::link(link.target, full))
            return Refuse(why, "cannot create the symbolic link " + link.entryName);
    }
    return true;
}

bool RefuseArchive(const QString &path, const QString &reason, QString *why)
{
    qDebug() << "CZipHelper: cannot open" << path << reason;
    return Refuse(why, "cannot open archive: " + reason);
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
bool CheckRoom(const CZipReader &reader, const QVector<CZipPlannedEntry> &plan, const QString &destDir,
               quint64 writtenAhead, QString *why)
{
    struct Span
    {
        quint64 start;
        quint64 length;
        QString name;
    };
    QVector<Span> spans;
    quint64 needed = SpareRoom;
    for (const CZipPlannedEntry &entry : plan) {
        const CZipEntryInfo &info = reader.Entries()[entry.index];
        needed = info.size > std::numeric_limits<quint64>::max() - needed ? std::numeric_limits<quint64>::max()
                                                                           : needed + info.size;
        if (info.packedSize > 0)
            spans << Span {entry.dataStart, info.packedSize, entry.name};
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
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
    if (IsLinkOnDisk(QDir::cleanPath(destDir)))
        return Refuse(why, "the destination " + destDir + " is a link");
    CZipReader reader(archivePath);
    QString problem;
    if (!reader.Open(&problem))
        return RefuseArchive(archivePath, problem, why);
    Extraction x = NewExtraction(destDir, mode, stop);
    // Everything that refuses an entry by its name, method or link is found before anything is written.
    CZipEntryCheck check(reader, mode, x.root);
    check.Run(true);
    if (!check.Problems().isEmpty())
        return Refuse(why, check.Problems().first());
    for (const QString &skipped : check.Skipped())
        qInfo().noquote() << "CZipHelper: skipped the macOS metadata entry" << skipped << "of" << archivePath;
    if (!CheckRoom(reader, check.Plan(), destDir, ahead ? ahead->bytesWritten : 0, why))
        return false;
    for (const CZipAheadEntry &entry : ahead ? ahead->entries : QVector<CZipAheadEntry>())
        x.ahead.insert(entry.dataStart, entry);
    CZipDataReader data(stop);
    for (const CZipPlannedEntry &entry : check.Plan()) {
        if (StopAsked(stop))
            return Refuse(why, StoppedText);
        if (!ExtractEntry(x, reader, data, entry, why))
            return false;
    }
    for (auto entry = x.ahead.cbegin(); entry != x.ahead.cend(); ++entry)
        if (!x.aheadListed.contains(entry.key()))
            return Refuse(why, "entry " + entry->name + " as unpacked ahead is not in the archive's directory");
    return CreateLinks(x, check.Links(), why);
}

// A local header as the unpack ahead takes it: false for anything it leaves to the whole
// extraction.
struct LocalHeader
{
    CZipAheadEntry entry;
    QStringList components;
    quint16 flags = 0;
    quint64 next = 0;  // where the next local header is to be found
};

// The sizes a Zip64 extra field gives in place of those marked 0xFFFFFFFF, in its order.
bool ReadZip64Sizes(const QByteArray &extra, bool sizeMarked, bool packedMarked, CZipAheadEntry *entry)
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
    CZipAheadEntry &entry = header->entry;
    header->flags = flags;
    entry.method = Le16(fixed + 8);
    entry.crc = Le32(fixed + 14);
    entry.packedSize = Le32(fixed + 18);
    entry.size = Le32(fixed + 22);
    if ((flags & EncryptedFlag) || (entry.method != MethodStored && !CZipDecoder::Reads(entry.method)))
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
    // Decoded as the directory's names are, so that the two can be compared.
    entry.name = DecodeZipEntryName(name, flags, extra);
    entry.folder = entry.name.endsWith('/') || entry.name.endsWith('\\');
    const QStringList parts = QString(entry.name).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    if (entry.name.startsWith('/') || entry.name.startsWith('\\') || entry.name.contains(QChar(0))
        || parts.contains("..") || (entry.name.size() >= 2 && entry.name[1] == ':'))
        return false;
    header->components = parts.filter(QRegularExpression("^(?!\\.$)"));
    if (!entry.folder && header->components.isEmpty())
        return false;
    entry.dataStart = at + LocalHeaderSize + quint64(nameLength) + quint64(extra.size());
    header->next = entry.dataStart + entry.packedSize;
    if (descriptor) {
        // Its signature is optional; CRC and sizes follow, the sizes in 8 bytes each for Zip64.
        char signature[4];
        if (!read(header->next, signature, sizeof signature))
            return false;
        header->next += (Le32(signature) == 0x08074b50 ? 4 : 0) + 4 + (sizeMarked || packedMarked ? 16 : 8);
    }
    return true;
}

bool ExtractArrivingFile(Extraction &x, CZipDataReader &data, const CZipHelper::ArrivingRead &read,
                         const LocalHeader &header)
{
    const CZipAheadEntry &entry = header.entry;
    QFile out(x.root + "/" + header.components.join('/'));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    const Sink toFile = [&out](const char *bytes, qint64 size) { return WriteAll(out, bytes, size); };
    const CZipDataSpan span {entry.name, entry.method, entry.dataStart, entry.packedSize, entry.size, entry.crc};
    QString why;
    bool ok = data.ReadEntry(read, span, toFile, &why);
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
    CZipDataReader data(m_stop);
    const quint64 free = quint64(qMax<qint64>(0, FreeBytesAt(destDir)));
    quint64 declared = SpareRoom;
    QSet<QString> names;
    LocalHeader header;
    for (quint64 at = 0; !StopAsked(m_stop) && ReadLocalHeader(read, at, &(header = LocalHeader())); at = header.next) {
        const CZipAheadEntry &entry = header.entry;
        // macOS metadata is not unpacked at all; the whole extraction skips it too.
        if (CZipEntryCheck::IsMacMetadata(entry.name))
            continue;
        const QString key = CZipEntryCheck::LinkKey(header.components.join('/'));
        // A name met before (or one that differs only in case) is left to the whole extraction,
        // which knows which entry wins; so is whatever would not fit with the room to spare.
        if (names.contains(key) || entry.size > free || declared > free - entry.size)
            return;
        names.insert(key);
        const int folders = entry.folder ? header.components.size() : header.components.size() - 1;
        QString why;
        if (!MakeFolders(x, header.components, folders, entry.name, &why))
            return;
        if (!entry.folder && !ExtractArrivingFile(x, data, read, header))
            return;
        declared += entry.size;
        ahead->entries << entry;
        ahead->bytesWritten += entry.size;
    }
}
