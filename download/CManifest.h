#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// The server's signed list of what it serves ("Manifest.txt" beside its detached Ed25519
// signature "Manifest.txt.sig", both in the base URL's folder). UTF-8 text, one item a line,
// each line ending with a line feed:
//
//   vxsetup-manifest 1
//   serial 42                                     only grows from one publication to the next
//   expires 2027-01-15T16:00:00Z                  UTC
//   key <SHA-256 of the signing public key, hex>
//   channel stable                                the installers it is for (built for one)
//   <SHA-256, hex> <size in bytes> <path below the base URL, to the end of the line>
//
// An item is bound to its whole path ("Win/Kestrel.zip" and "Lin/Kestrel.zip" are two items).
class CManifest
{
public:
    struct Entry
    {
        QByteArray sha256;  // lower-case hex
        qint64 size = -1;
    };

    static const char *const FileName;
    static const char *const SignatureFileName;
    // Load's reason for a text its signature does not fit (perhaps a pair published meanwhile).
    static const char *const SignatureMismatch;
    static const qint64 MaxFileSize;
    static const qint64 MaxSignatureSize;
    static const int MaxValidDays;  // from its signing to its expiry
    static const qint64 SecondsPerDay;

    // Takes the manifest when it is signed by one of trustKeys (public key lines) and is fresh
    // at now (FreshnessProblem); otherwise returns the reason in one line ("the server's
    // manifest ...") and stays unloaded.
    QString Load(const QByteArray &text, const QByteArray &signature, const QStringList &trustKeys,
                 const QString &channel, const QDateTime &now, qint64 highestAccepted);
    // The same without looking at the time (the publisher's tool reading what it published).
    QString LoadSigned(const QByteArray &text, const QByteArray &signature, const QStringList &trustKeys);
    // Why a loaded manifest is not to be taken at now: expired, valid for more than
    // MaxValidDays, a serial more than a day past now or below highestAccepted (-1: none yet).
    // Empty when it is.
    QString FreshnessProblem(const QDateTime &now, qint64 highestAccepted) const;
    // The entry of a URL below baseUrl, or nullptr when the manifest does not list it.
    const Entry *Find(const QString &baseUrl, const QString &url) const;
    bool IsLoaded() const { return m_loaded; }
    qint64 Serial() const { return m_serial; }
    QDateTime Expires() const { return m_expires; }
    QString Channel() const { return m_channel; }
    QByteArray KeyId() const { return m_keyId; }
    QHash<QString, Entry> Entries() const { return m_entries; }

    // The text of a manifest with these items (path → entry), for the publisher's tool.
    static QByteArray Compose(qint64 serial, const QDateTime &expires, const QByteArray &keyId,
                              const QString &channel, const QMap<QString, Entry> &entries);
    // A channel's name: lower-case letters, digits, ".", "_" and "-", 1 to 32 of them.
    static bool IsChannelName(const QString &name);
    // A path an item may have: relative, with no empty, "." or ".." part and no backslash or
    // control character.
    static bool IsItemPath(const QString &path);
    // The key id a manifest's header names; empty when its header is not one.
    static QByteArray KeyIdOf(const QByteArray &text);

private:
    // The header lines; *itemsAt is where the first item line starts.
    bool ParseHeader(const QByteArray &text, int *itemsAt, QString *reason);
    bool ParseEntries(const QByteArray &text, int itemsAt, QString *reason);

    bool m_loaded = false;
    qint64 m_serial = -1;
    QDateTime m_expires;
    QByteArray m_keyId;
    QString m_channel;
    QHash<QString, Entry> m_entries;
};

// The public keys this program trusts (empty: it was built without any and verifies nothing),
// and the manifest it took at start-up (unloaded without keys).
extern QStringList g_trustKeys;
extern QString g_channel;
extern CManifest g_manifest;
