#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// One entry as the archive's central directory describes it, sizes and offset already taken
// from the Zip64 field where the directory marks them so.
struct CZipEntryInfo
{
    QByteArray rawName;
    QString name;            // decoded as DecodeZipEntryName says
    QByteArray extra;        // the directory's extra field
    quint16 versionMadeBy = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 size = 0;
    quint64 packedSize = 0;
    quint64 localHeaderAt = 0;
    quint32 externalAttr = 0;
};

// Reads a ZIP archive: the end record and the whole central directory in one read, then entry
// data through a small window, so an archive of many small entries costs a few reads per
// window instead of several per entry. Single-volume archives only; Zip64 is understood.
class CZipReader
{
public:
    explicit CZipReader(const QString &path);

    // Reads the directory; on failure *error tells why ("not a ZIP file", "damaged ...").
    bool Open(QString *error);
    const QVector<CZipEntryInfo> &Entries() const;
    // Where the entry's data begins, found through its local header.
    bool DataStart(const CZipEntryInfo &entry, quint64 *start, QString *error);
    // Exactly `size` bytes at `offset`, or false.
    bool ReadAt(quint64 offset, char *data, qint64 size);

private:
    bool ReadDirect(quint64 offset, char *data, qint64 size);
    bool FindEndRecord(QByteArray *record, quint64 *at);
    bool ReadZip64End(quint64 endAt, quint64 *count, quint64 *directorySize, quint64 *directoryAt,
                      quint64 *zip64EndAt);
    bool ParseDirectory(const QByteArray &directory, quint64 count, QString *error);

    QFile m_file;
    quint64 m_size = 0;
    quint64 m_prefix = 0;  // bytes before the archive proper
    QByteArray m_window;
    quint64 m_windowAt = 0;
    qint64 m_windowFilled = 0;
    QVector<CZipEntryInfo> m_entries;
};
