#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// An entry unpacked ahead, from its local header, while the archive was still arriving.
struct CZipAheadEntry
{
    quint64 dataStart = 0;  // where its data begins in the archive
    QString name;
    quint32 crc = 0;
    quint64 size = 0;
    quint64 packedSize = 0;
    int method = 0;
    bool folder = false;
};

// What an unpack ahead left in the destination, in archive order.
struct CZipAhead
{
    QVector<CZipAheadEntry> entries;
    quint64 bytesWritten = 0;
};

// Unpacks a ZIP package into a folder, entry by entry in archive order. Whatever would reach
// outside that folder fails the whole archive: names that climb out or are absolute, writes
// through a symbolic link, links that lead out, device files. So do corrupt or truncated data
// and every failed write (a full disk). Files written before a failure may stay: callers unpack
// into a folder they discard when this returns false.
class CZipHelper
{
public:
    enum ExtractMode {
        PlainFiles,  // Windows: default permissions; a symbolic link entry becomes a file holding its target;
                     // names Windows refuses fail the archive
        UnixTree     // Linux, macOS: 0755 or 0644 from the entry's Unix mode, checked symbolic links
    };

    CZipHelper() {}

    // A flag another thread may set to make a running extraction stop at the next piece of data
    // (it then fails with "unpacking was stopped"); not owned.
    void SetStopFlag(const std::atomic<bool> *stop);

    // The Windows form: unpacks beside the archive, into the folder that holds it.
    bool ExtractArchive(const QString &archivePath);
    // Unpacks into destDir, which exists. On failure *error (when given) tells why, naming the entry.
    // With `ahead`, destDir holds what ExtractAhead unpacked from the same archive: an entry the
    // archive's directory lists at the same place with the same name, sizes, method and CRC is
    // kept as it is (it only gets its permissions); anything unpacked ahead that the directory
    // does not list so fails the archive.
    bool ExtractArchive(const QString &archivePath, const QString &destDir, ExtractMode mode,
                        QString *error = nullptr, const CZipAhead *ahead = nullptr);

    // Reads `size` bytes at `offset` of an archive that is still arriving, waiting for them;
    // false when they will not come.
    using ArrivingRead = std::function<bool(quint64 offset, char *data, qint64 size)>;
    // Unpacks (UnixTree) the archive's leading entries from their local headers while the rest
    // arrives, into destDir, which exists and is empty: plain files and folders whose sizes
    // their headers give, with the same name, folder and size checks as ExtractArchive. It stops,
    // without an error, at the first thing it does not take (the central directory, a data
    // descriptor, a name met before, an entry that would not fit the disk, bad data): what it
    // did not unpack is left to ExtractArchive, which judges all of it.
    void ExtractAhead(const ArrivingRead &read, const QString &destDir, CZipAhead *ahead);

private:
    const std::atomic<bool> *m_stop = nullptr;
};
