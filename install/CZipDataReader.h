#pragma once

#include "install/CZipDecoder.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Where one entry's data lies and what it must give.
struct CZipDataSpan
{
    QString name;  // for messages
    int method = 0;
    quint64 dataStart = 0;
    quint64 packedSize = 0;
    quint64 size = 0;
    quint32 crc = 0;
};

// Reads an entry's data as stored (method 0) or packed by a method CZipDecoder reads, in pieces,
// so memory stays bounded whatever its size. Data beyond the declared size, short of it, a packed
// stream that does not end and a wrong CRC all fail the entry: a reader that stops at the
// declared size would let such data pass without a word. The buffers are kept from entry to entry.
class CZipDataReader
{
public:
    // Exactly `size` bytes at `offset` of the archive, or false.
    using Read = std::function<bool(quint64 offset, char *data, qint64 size)>;
    using Sink = std::function<bool(const char *data, qint64 size)>;

    // `stop` (not owned, may be null) set from another thread stops the reading at the next
    // piece with "unpacking was stopped".
    explicit CZipDataReader(const std::atomic<bool> *stop = nullptr);

    bool ReadEntry(const Read &read, const CZipDataSpan &span, const Sink &sink, QString *why);

private:
    bool Deliver(const char *data, qint64 size, const Sink &sink, QString *why);
    bool DecodePiece(qint64 got, bool last, bool *ended, const Sink &sink, QString *why);

    const std::atomic<bool> *m_stop;
    QByteArray m_packed;  // the data as stored
    QByteArray m_piece;   // unpacked
    CZipDecoder m_decoder;
    const CZipDataSpan *m_span = nullptr;
    quint64 m_delivered = 0;
    quint32 m_crc = 0;
};
