#include "download/CSha256Stream.h"

#include <QFile>

#include <openssl/evp.h>

void CSha256Stream::ContextFree::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

CSha256Stream::CSha256Stream()
    : m_context(EVP_MD_CTX_new())
{
    Restart();
}

CSha256Stream::~CSha256Stream() = default;

void CSha256Stream::Restart()
{
    EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

void CSha256Stream::Add(const char *data, qint64 size)
{
    if (size > 0)
        EVP_DigestUpdate(m_context.get(), data, size_t(size));
}

QByteArray CSha256Stream::HexDigest() const
{
    std::unique_ptr<evp_md_ctx_st, ContextFree> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || !EVP_MD_CTX_copy_ex(copy.get(), m_context.get()) || !EVP_DigestFinal_ex(copy.get(), digest, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray CSha256Stream::HexDigestOf(const QByteArray &bytes)
{
    CSha256Stream stream;
    stream.Add(bytes.constData(), bytes.size());
    return stream.HexDigest();
}

bool CSha256Stream::HashFile(const QString &path, QByteArray *hexDigest, qint64 *size, QByteArray *head, int headSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CSha256Stream hash;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 read; (read = file.read(piece.data(), piece.size())) != 0; total += read) {
        if (read < 0)
            return false;
        if (head && total == 0)
            *head = piece.left(int(qMin<qint64>(read, headSize)));
        hash.Add(piece.constData(), read);
    }
    *hexDigest = hash.HexDigest();
    *size = total;
    return true;
}
