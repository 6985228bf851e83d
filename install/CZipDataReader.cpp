#include "install/CZipDataReader.h"

#include "install/Crc32.h"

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
    const bool stored = span.method == MethodStored;
    if (!stored && !CZipDecoder::Reads(span.method))
        return Refuse(why, QString("%1 uses the unknown compression method %2").arg(span.name).arg(span.method));
    if (m_packed.isEmpty()) {
        m_packed = QByteArray(PieceSize, Qt::Uninitialized);
        m_piece = QByteArray(PieceSize, Qt::Uninitialized);
    }
    m_span = &span;
    m_delivered = 0;
    m_crc = 0;
    if (!stored && !m_decoder.Start(span.method, span.size, why))
        return false;
    bool ended = stored;
    for (quint64 done = 0; done < span.packedSize;) {
        if (m_stop && m_stop->load())
            return Refuse(why, "unpacking was stopped");
        const qint64 got = qint64(qMin(quint64(m_packed.size()), span.packedSize - done));
        if (!read(span.dataStart + done, m_packed.data(), got))
            return Refuse(why, QString("%1 is cut short: its data ends with the archive").arg(span.name));
        done += quint64(got);
        const bool ok = stored ? Deliver(m_packed.constData(), got, sink, why)
                               : ended || DecodePiece(got, done == span.packedSize, &ended, sink, why);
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

// Unpacks one piece of packed data (`last`: the entry's final one); *ended once the packed
// stream has ended. A full output buffer is emptied and the decoder asked again, even when it
// has taken all of the piece: it may hold more for the output.
bool CZipDataReader::DecodePiece(qint64 got, bool last, bool *ended, const Sink &sink, QString *why)
{
    const char *in = m_packed.constData();
    size_t inLeft = size_t(got);
    for (;;) {
        char *out = m_piece.data();
        size_t outLeft = size_t(m_piece.size());
        const size_t inBefore = inLeft;
        const CZipDecoder::Result result = m_decoder.Step(&in, &inLeft, &out, &outLeft, last);
        if (result == CZipDecoder::Failed)
            return Refuse(why, m_decoder.Error(m_span->name));
        const qint64 produced = m_piece.size() - qint64(outLeft);
        if (!Deliver(m_piece.constData(), produced, sink, why))
            return false;
        if (result == CZipDecoder::Ended) {
            *ended = true;
            return true;
        }
        if (outLeft > 0 && inLeft == 0)
            return true;
        if (produced == 0 && inLeft == inBefore)
            return Refuse(why, QString("corrupt data in %1 (the stream makes no progress)").arg(m_span->name));
    }
}
