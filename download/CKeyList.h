#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The server's chain of key lists ("Keys.txt" in the base URL's folder): which keys may sign
// its manifest. The installer holds only root public keys; each list in the chain is signed by
// at least `threshold` of the root keys the list before it names (the first list: by the
// installer's own roots and threshold), so signing keys and root keys change without a new
// installer. The newest list counts. UTF-8 text, every line ending with a line feed, one block
// per list, oldest first:
//
//   vxsetup-keys 1
//   version 2                                  grows from one list to the next
//   threshold 1                                root signatures the next list needs
//   expires 2027-12-31T00:00:00Z               the end of this list's validity (as the newest)
//   root <public key line>                     the roots that sign the next list (one or more)
//   sign <public key line> 2027-06-30T00:00:00Z   a signing key and the end of its validity
//   revoked <SHA-256 of a public key, hex>     never trusted again
//   signature <base64 of a 64-byte Ed25519 signature>   by a root, of the lines above it
//
// The expires, root, sign and revoked lines may come in any order; the signature lines come
// last. Only the newest list's expiry counts: it must have one, not passed and at most
// MaxValidDays ahead, so that a mirror cannot keep serving an old list to an installer that
// never saw a newer one. Older lists of the chain may lack the line (made before it existed).
class CKeyList
{
public:
    struct SigningKey
    {
        QString publicLine;
        QByteArray keyId;
        QDateTime expires;
    };
    struct List
    {
        qint64 version = -1;
        int threshold = 0;
        QStringList roots;  // public key lines
        QList<SigningKey> signers;
        QSet<QByteArray> revoked;  // key ids
        QDateTime expires;  // invalid: the list names none
    };

    static const char *const FileName;
    static const qint64 MaxFileSize;
    static const int MaxValidDays = 400;

    // Walks the chain from rootKeys and threshold; takes its newest list when every list is
    // signed as it must be and the newest is not older than highestVersion (-1: none seen yet)
    // and valid at now. Otherwise returns the reason in one line ("the server's key list ...")
    // and stays unloaded.
    QString Load(const QByteArray &text, const QStringList &rootKeys, int threshold, qint64 highestVersion,
                 const QDateTime &now);
    bool IsLoaded() const { return m_loaded; }
    const List &Newest() const { return m_newest; }
    qint64 Version() const { return m_newest.version; }
    QSet<QByteArray> Revoked() const { return m_newest.revoked; }
    // The public key lines of the signing keys valid at now (named, not revoked, not expired).
    QStringList SigningKeys(const QDateTime &now) const;
    // Why a manifest signed by keyId does not count at now; empty when it does.
    QString SignerProblem(const QByteArray &keyId, const QDateTime &now) const;

    // The signed lines of a list (without its signature lines), for the publisher's tool.
    static QByteArray ComposeBody(const List &list);
    // The lists of a chain the tool reads back, without checking any signature; empty when the
    // text is no chain.
    static QList<List> ParseUnchecked(const QByteArray &text);

private:
    bool m_loaded = false;
    List m_newest;
};

// The root keys' threshold this program was built with (at least 1), and the key list the
// start-up took (unloaded when the server publishes none).
extern int g_rootThreshold;
extern CKeyList g_keyList;
