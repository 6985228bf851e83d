#pragma once

#include <QByteArray>
#include <QString>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

// Unpacks one entry's packed data, piece by piece, for CZipDataReader: deflate (method 8, zlib),
// bzip2 (12, libbz2) and LZMA (14, liblzma). An LZMA entry opens with a 4-byte header (the
// encoder's version, the size of the properties) and 5 bytes of properties, then the raw LZMA
// stream, which may or may not end with an end marker: the entry's size tells where it ends.
class CZipDecoder
{
public:
    enum Result { More, Ended, Failed };

    // The methods this decoder reads; stored data (method 0) needs none.
    static bool Reads(int method);

    CZipDecoder();
    ~CZipDecoder();
    CZipDecoder(const CZipDecoder &) = delete;
    CZipDecoder &operator=(const CZipDecoder &) = delete;

    // Prepares for an entry that unpacks to `size` bytes; false (with *why) when it cannot.
    bool Start(int method, quint64 size, QString *why);
    // Decodes from *in (advanced by what it took) into *out (advanced by what it gave). `last`:
    // no packed data follows what *in holds. On Failed, Error() tells why.
    Result Step(const char **in, size_t *inLeft, char **out, size_t *outLeft, bool last);
    // Why the entry `name` failed.
    QString Error(const QString &name) const;

private:
    Result StepDeflate(const char **in, size_t *inLeft, char **out, size_t *outLeft);
    Result StepBzip2(const char **in, size_t *inLeft, char **out, size_t *outLeft);
    Result StepLzma(const char **in, size_t *inLeft, char **out, size_t *outLeft, bool last);
    bool StartLzmaStream();
    void End();

    int m_method = -1;
    quint64 m_size = 0;
    z_stream m_deflate {};
    bz_stream m_bzip2 {};
    lzma_stream m_lzma = LZMA_STREAM_INIT;
    QByteArray m_lzmaHeader;  // gathered until the raw stream can start
    bool m_lzmaStarted = false;
    int m_error = 0;             // the library's code
    quint64 m_dictionary = 0;    // an LZMA dictionary refused for its size
};
