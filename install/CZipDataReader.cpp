#include "install/CZipDataReader.h"

#include "install/Crc32.h"

#include <zlib.h>

#include <memory>

namespace {

const qint64 PieceSize = 1 << 20;
const int MethodStored = 0;

bool Refuse(QString *why, const QString &reason)
{
    *why = reason;
    return false;
}

}  // namespace

CZipDataReader::CZipDataReader(const std::atomic<bool> *stop)
    : m_stop(stop)
{
}

bool CZipDataReader::ReadEntry(const Read &read, const CZipDataSpan &span, const Sink &sink, QString *why)
{
    if (span.method != MethodStored && span.method != Z_DEFLATED)
        return Refuse(why, QString("%1 uses the unknown compression method %2").arg(span.name).arg(span.method));
    if (m_packed.isEmpty()) {
        m_packed = QByteArray(PieceSize, Qt::Uninitialized);
        m_piece = QByteArray(PieceSize, Qt::Uninitialized);
    }
    m_span = &span;
    m_delivered = 0;
    m_crc = 0;
    z_stream stream {};
    if (span.method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Refuse(why, "cannot inflate " + span.name);
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ending(span.method == Z_DEFLATED ? &stream : nullptr,
                                                                inflateEnd);
    bool ended = span.method == MethodStored;
    for (quint64 done = 0; done < span.packedSize;) {
        if (m_stop && m_stop->load())
            return Refuse(why, "unpacking was stopped");
        const qint64 got = qint64(qMin(quint64(m_packed.size()), span.packedSize - done));
        if (!read(span.dataStart + done, m_packed.data(), got))
            return Refuse(why, QString("%1 is cut short: its data ends with the archive").arg(span.name));
        done += quint64(got);
        const bool ok = span.method == MethodStored ? Deliver(m_packed.constData(), got, sink, why)
                                                    : InflatePiece(&stream, got, &ended, sink, why);
        if (!ok)
            return false;
    }
    if (!ended)
        return Refuse(why, QString("corrupt data in %1 (the stream does not end)").arg(span.name));
    if (m_delivered != span.size)
        return Refuse(why, QString("%1 is cut short: %2 of %3 bytes").arg(span.name).arg(m_delivered).arg(span.size));
    if (m_crc != span.crc)
        return Refuse(why, "CRC error in " + span.name);
    return true;
}

// Hands `size` bytes of the entry's content to the sink, refusing any beyond the declared size.
bool CZipDataReader::Deliver(const char *data, qint64 size, const Sink &sink, QString *why)
{
    if (quint64(size) > m_span->size - m_delivered)
        return Refuse(why, QString("%1 holds more than its declared %2 bytes").arg(m_span->name).arg(m_span->size));
    m_delivered += quint64(size);
    m_crc = Crc32(m_crc, data, size);
    return sink(data, size);
}

// Inflates one piece of stored data; *ended once the deflate stream has ended.
bool CZipDataReader::InflatePiece(void *state, qint64 got, bool *ended, const Sink &sink, QString *why)
{
    z_stream &stream = *static_cast<z_stream *>(state);
    stream.next_in = reinterpret_cast<Bytef *>(m_packed.data());
    stream.avail_in = uInt(got);
    while (stream.avail_in > 0 && !*ended) {
        stream.next_out = reinterpret_cast<Bytef *>(m_piece.data());
        stream.avail_out = uInt(m_piece.size());
        const uInt inputBefore = stream.avail_in;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = m_piece.size() - qint64(stream.avail_out);
        const bool stuck = produced == 0 && stream.avail_in == inputBefore;
        if ((result != Z_OK && result != Z_STREAM_END) || stuck)
            return Refuse(why, QString("corrupt data in %1 (error %2)").arg(m_span->name).arg(result));
        *ended = result == Z_STREAM_END;
        if (!Deliver(m_piece.constData(), produced, sink, why))
            return false;
    }
    return true;
}
