/*
 * Wraps one OpenSSL key handle for making, reading, writing and using Ed25519 keys. The static
 * functions build a key; when building fails they return one whose m_key is null, so callers test
 * IsValid() instead of catching an error. Whoever holds a pair has m_private set, and PrivatePem
 * and Sign refuse to work without it. PublicLine and KeyId both derive from RawPublicKey, so the
 * written key and its id describe the same 32 bytes. Failures come out as empty arrays or false.
 */
#include "download/CEd25519Key.h"

#include "download/CSha256Stream.h"

#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
const int RawKeySize = 32;
const int SignatureSize = 64;

// Deleters that let unique_ptr release OpenSSL objects on each return path, early ones included.
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct MdContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
}  // namespace

void CEd25519Key::KeyFree::operator()(evp_pkey_st *key) const
{
    EVP_PKEY_free(key);
}

CEd25519Key::CEd25519Key() = default;
CEd25519Key::~CEd25519Key() = default;
// A move hands the handle over; unique_ptr rules out copies, so a single object frees it.
CEd25519Key::CEd25519Key(CEd25519Key &&other) noexcept = default;
CEd25519Key &CEd25519Key::operator=(CEd25519Key &&other) noexcept = default;

CEd25519Key CEd25519Key::Generate()
{
    CEd25519Key key;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *made = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1 && EVP_PKEY_keygen(context.get(), &made) == 1) {
        key.m_key.reset(made);
        key.m_private = true;
    }
    return key;
}

CEd25519Key CEd25519Key::FromPrivatePem(const QByteArray &pem)
{
    CEd25519Key key;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    EVP_PKEY *read = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // PEM can hold other kinds of key, such as RSA; those are freed below and leave the result
    // invalid. EVP_PKEY_free accepts the null of a failed read.
    if (read && EVP_PKEY_id(read) == EVP_PKEY_ED25519) {
        key.m_key.reset(read);
        key.m_private = true;
    } else {
        EVP_PKEY_free(read);
    }
    return key;
}

CEd25519Key CEd25519Key::FromPublicLine(const QString &line)
{
    CEd25519Key key;
    // Trimming comes first: with leading blanks, section 0 would be the empty text before them.
    const QString word = line.trimmed().section(QRegularExpression("\\s+"), 0, 0);
    const QByteArray raw = QByteArray::fromBase64(word.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A decoding error gives an empty array, so this one test catches bad base64 and wrong lengths
    // alike. 32 bytes are 44 base64 characters, padding included.
    if (raw.size() != RawKeySize)
        return key;
    key.m_key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(raw.constData()), RawKeySize));
    return key;
}

QByteArray CEd25519Key::PrivatePem() const
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!m_private || !bio || PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied out before the BIO is
    // freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QByteArray CEd25519Key::RawPublicKey() const
{
    QByteArray raw(RawKeySize, '\0');
    // Goes in as the room available and comes back as the length written.
    size_t size = size_t(raw.size());
    if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size) != 1
        || size != size_t(RawKeySize))
        return QByteArray();
    return raw;
}

QString CEd25519Key::PublicLine() const
{
    return QString::fromLatin1(RawPublicKey().toBase64());
}

QByteArray CEd25519Key::KeyId() const
{
    const QByteArray raw = RawPublicKey();
    // Without the test, an invalid key would get the digest of empty input, which looks like a
    // real id.
    return raw.isEmpty() ? QByteArray() : CSha256Stream::HexDigestOf(raw);
}

// Ed25519 signs the message itself in one pass (no digest of ours before it).
QByteArray CEd25519Key::Sign(const QByteArray &message) const
{
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    QByteArray signature(SignatureSize, '\0');
    size_t size = size_t(signature.size());
    // The digest argument stays null because Ed25519 does its own hashing; EVP refuses one here.
    if (!m_private || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1
        || size != size_t(SignatureSize))
        return QByteArray();
    return signature;
}

bool CEd25519Key::Verify(const QByteArray &message, const QByteArray &signature) const
{
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // OpenSSL can return negative values for errors, which would count as true, hence the
    // comparisons with 1.
    return m_key && context && signature.size() == SignatureSize
           && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) == 1
           && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                               size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                               size_t(message.size()))
                  == 1;
}
