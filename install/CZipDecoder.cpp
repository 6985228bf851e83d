#include "install/CZipDecoder.h"

#include <cstdlib>
#include <limits>

namespace {

const int MethodDeflate = 8;
const int MethodBzip2 = 12;
const int MethodLzma = 14;
const int LzmaPropertiesSize = 5;  // lc, lp and pb in one byte, the dictionary size in four
const int LzmaHeaderSize = 4 + LzmaPropertiesSize;
const quint32 MinLzmaDictionary = 4096;
// The decoder never looks further back than what it has unpacked: a dictionary larger than the
// entry is cut to its size, so a few bytes of properties cannot ask for gigabytes.
const quint64 MaxLzmaDictionary = 512ull << 20;

// zlib, libbz2 and liblzma count in unsigned int; a piece is far smaller.
template <typename Count>
Count Fit(size_t size)
{
    return Count(qMin<size_t>(size, std::numeric_limits<Count>::max()));
}

}  // namespace

bool CZipDecoder::Reads(int method)
{
    return method == MethodDeflate || method == MethodBzip2 || method == MethodLzma;
}

CZipDecoder::CZipDecoder() = default;

CZipDecoder::~CZipDecoder()
{
    End();
}

void CZipDecoder::End()
{
    if (m_method == MethodDeflate)
        inflateEnd(&m_deflate);
    else if (m_method == MethodBzip2)
        BZ2_bzDecompressEnd(&m_bzip2);
    else if (m_method == MethodLzma)
        lzma_end(&m_lzma);
    m_method = -1;
}

bool CZipDecoder::Start(int method, quint64 size, QString *why)
{
    End();
    m_size = size;
    m_error = 0;
    m_dictionary = 0;
    m_lzmaHeader.clear();
    m_lzmaStarted = false;
    bool ok = false;
    if (method == MethodDeflate) {
        m_deflate = z_stream {};
        ok = inflateInit2(&m_deflate, -MAX_WBITS) == Z_OK;
    } else if (method == MethodBzip2) {
        m_bzip2 = bz_stream {};
        ok = BZ2_bzDecompressInit(&m_bzip2, 0, 0) == BZ_OK;
    } else if (method == MethodLzma) {
        m_lzma = LZMA_STREAM_INIT;
        ok = true;  // the stream starts once its properties are read
    }
    if (ok)
        m_method = method;
    else
        *why = QString("cannot prepare the unpacking of method %1").arg(method);
    return ok;
}

QString CZipDecoder::Error(const QString &name) const
{
    if (m_dictionary > 0)
        return QString("%1 needs an LZMA dictionary of %2 MiB to unpack, more than this installer gives (%3 MiB); "
                       "repack it with deflate")
            .arg(name).arg(m_dictionary >> 20).arg(MaxLzmaDictionary >> 20);
    return QString("corrupt data in %1 (error %2)").arg(name).arg(m_error);
}

CZipDecoder::Result CZipDecoder::Step(const char **in, size_t *inLeft, char **out, size_t *outLeft, bool last)
{
    switch (m_method) {
    case MethodDeflate: return StepDeflate(in, inLeft, out, outLeft);
    case MethodBzip2: return StepBzip2(in, inLeft, out, outLeft);
    case MethodLzma: return StepLzma(in, inLeft, out, outLeft, last);
    default: return Failed;
    }
}

CZipDecoder::Result CZipDecoder::StepDeflate(const char **in, size_t *inLeft, char **out, size_t *outLeft)
{
    m_deflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(*in));
    m_deflate.avail_in = Fit<uInt>(*inLeft);
    m_deflate.next_out = reinterpret_cast<Bytef *>(*out);
    m_deflate.avail_out = Fit<uInt>(*outLeft);
    const uInt inBefore = m_deflate.avail_in;
    const uInt outBefore = m_deflate.avail_out;
    const int result = inflate(&m_deflate, Z_NO_FLUSH);
    *in += inBefore - m_deflate.avail_in;
    *inLeft -= inBefore - m_deflate.avail_in;
    *out += outBefore - m_deflate.avail_out;
    *outLeft -= outBefore - m_deflate.avail_out;
    if (result == Z_STREAM_END)
        return Ended;
    // Z_BUF_ERROR only says that no progress was possible; the caller sees that itself.
    if (result == Z_OK || result == Z_BUF_ERROR)
        return More;
    m_error = result;
    return Failed;
}

CZipDecoder::Result CZipDecoder::StepBzip2(const char **in, size_t *inLeft, char **out, size_t *outLeft)
{
    m_bzip2.next_in = const_cast<char *>(*in);
    m_bzip2.avail_in = Fit<unsigned>(*inLeft);
    m_bzip2.next_out = *out;
    m_bzip2.avail_out = Fit<unsigned>(*outLeft);
    const unsigned inBefore = m_bzip2.avail_in;
    const unsigned outBefore = m_bzip2.avail_out;
    const int result = BZ2_bzDecompress(&m_bzip2);
    *in += inBefore - m_bzip2.avail_in;
    *inLeft -= inBefore - m_bzip2.avail_in;
    *out += outBefore - m_bzip2.avail_out;
    *outLeft -= outBefore - m_bzip2.avail_out;
    if (result == BZ_STREAM_END)
        return Ended;
    if (result == BZ_OK)
        return More;
    m_error = result;
    return Failed;
}

// The raw LZMA stream with the entry's properties, its end found by the entry's size or by an
// end marker there.
bool CZipDecoder::StartLzmaStream()
{
    const uchar *header = reinterpret_cast<const uchar *>(m_lzmaHeader.constData());
    if ((header[2] | header[3] << 8) != LzmaPropertiesSize) {
        m_error = LZMA_OPTIONS_ERROR;
        return false;
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret result = lzma_properties_decode(&filters[0], nullptr, header + 4, LzmaPropertiesSize);
    if (result == LZMA_OK) {
        auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
        options->dict_size = quint32(qBound<quint64>(MinLzmaDictionary, m_size, options->dict_size));
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, m_size);
        if (options->dict_size > MaxLzmaDictionary)
            m_dictionary = options->dict_size;
        else
            result = lzma_raw_decoder(&m_lzma, filters);
    }
    std::free(filters[0].options);
    m_error = result;
    return result == LZMA_OK && m_dictionary == 0;
}

CZipDecoder::Result CZipDecoder::StepLzma(const char **in, size_t *inLeft, char **out, size_t *outLeft, bool last)
{
    if (!m_lzmaStarted) {
        const size_t taken = qMin<size_t>(*inLeft, size_t(LzmaHeaderSize - m_lzmaHeader.size()));
        m_lzmaHeader.append(*in, int(taken));
        *in += taken;
        *inLeft -= taken;
        if (m_lzmaHeader.size() < LzmaHeaderSize)
            return More;
        if (!StartLzmaStream())
            return Failed;
        m_lzmaStarted = true;
    }
    m_lzma.next_in = reinterpret_cast<const uint8_t *>(*in);
    m_lzma.avail_in = *inLeft;
    m_lzma.next_out = reinterpret_cast<uint8_t *>(*out);
    m_lzma.avail_out = *outLeft;
    const lzma_ret result = lzma_code(&m_lzma, last ? LZMA_FINISH : LZMA_RUN);
    *in += *inLeft - m_lzma.avail_in;
    *inLeft = m_lzma.avail_in;
    *out += *outLeft - m_lzma.avail_out;
    *outLeft = m_lzma.avail_out;
    if (result == LZMA_STREAM_END)
        return Ended;
    if (result == LZMA_OK || result == LZMA_BUF_ERROR)
        return More;
    m_error = result;
    return Failed;
}
