#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

// SHA-256 of bytes as they pass by (OpenSSL's EVP: ten times the speed of Qt's own hash here),
// so a file is hashed while it is written and never read a second time.
class CSha256Stream
{
public:
    CSha256Stream();
    ~CSha256Stream();
    CSha256Stream(const CSha256Stream &) = delete;
    CSha256Stream &operator=(const CSha256Stream &) = delete;

    void Restart();
    void Add(const char *data, qint64 size);
    // The digest of everything added since the last restart, in lower-case hex; the stream
    // itself goes on unchanged.
    QByteArray HexDigest() const;

    static QByteArray HexDigestOf(const QByteArray &bytes);
    // Reads a file in pieces: its digest (lower-case hex), its size and, when head is given, its
    // first headSize bytes. False when it cannot be opened or read to its end.
    static bool HashFile(const QString &path, QByteArray *hexDigest, qint64 *size, QByteArray *head = nullptr,
                         int headSize = 0);

private:
    struct ContextFree
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
};
