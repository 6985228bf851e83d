#include "install/CZipReader.h"
#include "install/LittleEndian.h"

#include "install/ZipEntryName.h"

#include <limits>

namespace {

const qint64 WindowSize = 64 * 1024;
const int EndRecordSize = 22;
const int MaxCommentSize = 0xFFFF;
const int Zip64LocatorSize = 20;
const int Zip64EndSize = 56;
const int DirectoryHeaderSize = 46;
const int LocalHeaderSize = 30;
const quint32 EndSignature = 0x06054b50;
const quint32 Zip64LocatorSignature = 0x07064b50;
const quint32 Zip64EndSignature = 0x06064b50;
const quint32 DirectorySignature = 0x02014b50;
const quint32 LocalSignature = 0x04034b50;
const quint32 Marked32 = 0xFFFFFFFF;
const quint16 Marked16 = 0xFFFF;
const quint16 Zip64ExtraId = 0x0001;

bool Fail(QString *error, const QString &text)
{
    *error = text;
    return false;
}

// The values the directory marks 0xFFFFFFFF come from the Zip64 field, in its fixed order.
bool ApplyZip64(CZipEntryInfo *entry, bool sizeMarked, bool packedMarked, bool offsetMarked)
{
    const QByteArray &extra = entry->extra;
    for (int at = 0; at + 4 <= extra.size();) {
        const quint16 id = Le16(extra.constData() + at);
        const int length = Le16(extra.constData() + at + 2);
        if (at + 4 + length > extra.size())
            return false;
        if (id == Zip64ExtraId) {
            const char *field = extra.constData() + at + 4;
            const char *end = field + length;
            quint64 *const targets[] = {sizeMarked ? &entry->size : nullptr,
                                        packedMarked ? &entry->packedSize : nullptr,
                                        offsetMarked ? &entry->localHeaderAt : nullptr};
            for (quint64 *target : targets) {
                if (!target)
                    continue;
                if (end - field < 8)
                    return false;
                *target = Le64(field);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return !sizeMarked && !packedMarked && !offsetMarked;
}

}  // namespace

CZipReader::CZipReader(const QString &path)
    : m_file(path)
{
}

bool CZipReader::Open(QString *error)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Fail(error, m_file.errorString());
    m_size = quint64(m_file.size());
    QByteArray end;
    quint64 endAt = 0;
    if (!FindEndRecord(&end, &endAt))
        return Fail(error, "not a ZIP file");
    if (Le16(end.constData() + 4) != 0 || Le16(end.constData() + 6) != 0)
        return Fail(error, "a multi-volume archive");
    quint64 count = Le16(end.constData() + 10);
    quint64 directorySize = Le32(end.constData() + 12);
    quint64 directoryAt = Le32(end.constData() + 16);
    const bool zip64 = count == Marked16 || directorySize == Marked32 || directoryAt == Marked32;
    quint64 directoryEnd = endAt;  // where the directory ends: the (Zip64) end record follows it
    if (zip64 && !ReadZip64End(endAt, &count, &directorySize, &directoryAt, &directoryEnd))
        return Fail(error, "damaged Zip64 end record");
    // Data before the archive (a self-extracting stub) moves every offset by its length.
    if (directoryAt > directoryEnd || directorySize > directoryEnd - directoryAt)
        return Fail(error, "damaged archive: its directory lies outside the file");
    m_prefix = directoryEnd - directorySize - directoryAt;
    directoryAt += m_prefix;
    if (directoryAt > endAt || directorySize > endAt - directoryAt
        || directorySize > quint64(std::numeric_limits<int>::max()) || count > directorySize / DirectoryHeaderSize + 1)
        return Fail(error, "damaged archive: its directory lies outside the file");
    QByteArray directory(int(directorySize), Qt::Uninitialized);
    if (!ReadDirect(directoryAt, directory.data(), directory.size()))
        return Fail(error, "damaged archive: its directory cannot be read");
    return ParseDirectory(directory, count, error);
}

const QVector<CZipEntryInfo> &CZipReader::Entries() const
{
    return m_entries;
}

// The end record is the last thing in the file but for its comment: searched backwards for a
// signature whose comment length reaches the end of the file exactly.
bool CZipReader::FindEndRecord(QByteArray *record, quint64 *at)
{
    const quint64 tail = qMin<quint64>(m_size, EndRecordSize + MaxCommentSize);
    QByteArray bytes(int(tail), Qt::Uninitialized);
    if (tail < quint64(EndRecordSize) || !ReadDirect(m_size - tail, bytes.data(), bytes.size()))
        return false;
    for (int i = bytes.size() - EndRecordSize; i >= 0; --i) {
        if (Le32(bytes.constData() + i) == EndSignature
            && i + EndRecordSize + Le16(bytes.constData() + i + 20) == bytes.size()) {
            *record = bytes.mid(i, EndRecordSize);
            *at = m_size - tail + quint64(i);
            return true;
        }
    }
    return false;
}

bool CZipReader::ReadZip64End(quint64 endAt, quint64 *count, quint64 *directorySize, quint64 *directoryAt,
                              quint64 *zip64EndAt)
{
    char locator[Zip64LocatorSize];
    char end[Zip64EndSize];
    if (endAt < quint64(Zip64LocatorSize) || !ReadDirect(endAt - Zip64LocatorSize, locator, Zip64LocatorSize)
        || Le32(locator) != Zip64LocatorSignature)
        return false;
    *zip64EndAt = Le64(locator + 8);
    if (*zip64EndAt > endAt || !ReadDirect(*zip64EndAt, end, Zip64EndSize) || Le32(end) != Zip64EndSignature)
        return false;
    *count = Le64(end + 32);
    *directorySize = Le64(end + 40);
    *directoryAt = Le64(end + 48);
    return true;
}

bool CZipReader::ParseDirectory(const QByteArray &directory, quint64 count, QString *error)
{
    m_entries.reserve(int(count));
    const char *bytes = directory.constData();
    int at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (directory.size() - at < DirectoryHeaderSize || Le32(bytes + at) != DirectorySignature)
            return Fail(error, QString("damaged archive: directory entry %1 of %2 is missing").arg(i + 1).arg(count));
        const char *header = bytes + at;
        const int nameLength = Le16(header + 28);
        const int extraLength = Le16(header + 30);
        const int commentLength = Le16(header + 32);
        const int length = DirectoryHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < length)
            return Fail(error, QString("damaged archive: directory entry %1 of %2 is cut short").arg(i + 1).arg(count));
        CZipEntryInfo entry;
        entry.versionMadeBy = Le16(header + 4);
        entry.flags = Le16(header + 8);
        entry.method = Le16(header + 10);
        entry.crc = Le32(header + 16);
        entry.packedSize = Le32(header + 20);
        entry.size = Le32(header + 24);
        entry.externalAttr = Le32(header + 38);
        entry.localHeaderAt = Le32(header + 42);
        entry.rawName = QByteArray(header + DirectoryHeaderSize, nameLength);
        entry.extra = QByteArray(header + DirectoryHeaderSize + nameLength, extraLength);
        if (!ApplyZip64(&entry, entry.size == Marked32, entry.packedSize == Marked32, entry.localHeaderAt == Marked32))
            return Fail(error, QString("damaged archive: directory entry %1 lacks its Zip64 field").arg(i + 1));
        entry.localHeaderAt += m_prefix;
        entry.name = DecodeZipEntryName(entry.rawName, entry.flags, entry.extra);
        m_entries << entry;
        at += length;
    }
    return true;
}

bool CZipReader::DataStart(const CZipEntryInfo &entry, quint64 *start, QString *error)
{
    char header[LocalHeaderSize];
    if (!ReadAt(entry.localHeaderAt, header, LocalHeaderSize) || Le32(header) != LocalSignature)
        return Fail(error, "entry " + entry.name + " has no local header where the directory says");
    *start = entry.localHeaderAt + LocalHeaderSize + Le16(header + 26) + Le16(header + 28);
    if (*start > m_size || entry.packedSize > m_size - *start)
        return Fail(error, "entry " + entry.name + " reaches beyond the end of the archive");
    return true;
}

bool CZipReader::ReadAt(quint64 offset, char *data, qint64 size)
{
    if (offset >= m_windowAt && offset - m_windowAt <= quint64(m_windowFilled)
        && quint64(size) <= quint64(m_windowFilled) - (offset - m_windowAt)) {
        memcpy(data, m_window.constData() + (offset - m_windowAt), size_t(size));
        return true;
    }
    if (size >= WindowSize)
        return ReadDirect(offset, data, size);
    if (m_window.isEmpty())
        m_window = QByteArray(WindowSize, Qt::Uninitialized);
    m_windowAt = offset;
    m_windowFilled = 0;
    const qint64 wanted = qint64(qMin<quint64>(WindowSize, offset < m_size ? m_size - offset : 0));
    if (wanted < size || !ReadDirect(offset, m_window.data(), wanted))
        return false;
    m_windowFilled = wanted;
    memcpy(data, m_window.constData(), size_t(size));
    return true;
}

bool CZipReader::ReadDirect(quint64 offset, char *data, qint64 size)
{
    if (offset > m_size || quint64(size) > m_size - offset || !m_file.seek(qint64(offset)))
        return false;
    while (size > 0) {
        const qint64 got = m_file.read(data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}
