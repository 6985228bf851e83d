#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

// An Ed25519 key through OpenSSL's EVP interface: a key pair to sign with (a PKCS #8 PEM file,
// the form `openssl genpkey -algorithm ed25519` writes), or a public key to verify with,
// written as one line: the raw 32 bytes in base64. Its id is the SHA-256 of those 32 bytes.
class CEd25519Key
{
public:
    CEd25519Key();
    ~CEd25519Key();
    CEd25519Key(CEd25519Key &&other) noexcept;
    CEd25519Key &operator=(CEd25519Key &&other) noexcept;

    static CEd25519Key Generate();
    static CEd25519Key FromPrivatePem(const QByteArray &pem);
    // The first word of a public key line; anything after it is a comment.
    static CEd25519Key FromPublicLine(const QString &line);

    bool IsValid() const { return bool(m_key); }
    bool HasPrivatePart() const { return m_private; }
    QByteArray PrivatePem() const;
    QString PublicLine() const;
    QByteArray RawPublicKey() const;
    QByteArray KeyId() const;  // lower-case hex

    QByteArray Sign(const QByteArray &message) const;  // 64 bytes, empty on failure
    bool Verify(const QByteArray &message, const QByteArray &signature) const;

private:
    struct KeyFree
    {
        void operator()(evp_pkey_st *key) const;
    };
    std::unique_ptr<evp_pkey_st, KeyFree> m_key;
    bool m_private = false;
};
