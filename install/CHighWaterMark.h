#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

// The highest serial of a signed manifest that installations of one brand took on one channel,
// per signing key, whatever spelling of the server's address they used, and the version of the
// newest key list they took. It lies beside the brand's folder of receipts
// ("<receipts>.<channel>.mark", written only by whoever writes the receipts) as text:
//
//   vxsetup-mark 1
//   keylist 3                      (when a key list was taken)
//   key <SHA-256 of the signing key, hex> 1767225600
//
// A key that a newer key list revokes loses its mark: the serials a stolen key pushed up do not
// keep the vendor's next manifest out.
class CHighWaterMark
{
public:
    static QString FileName(const QString &channel);
    // Reads path; no such file is an empty mark. A file that is there but cannot be read or is
    // not a mark gives its reason and leaves the mark empty: the caller must not go on.
    QString Read(const QString &path);
    qint64 KeyListVersion() const { return m_keyList; }
    bool IsEmpty() const { return m_keyList < 0 && m_serials.isEmpty(); }
    // The highest serial of the keys not revoked; -1: none.
    qint64 Floor(const QSet<QByteArray> &revoked) const;
    // A manifest of keyId and serial taken with key list keyListVersion (-1: none), which
    // revokes the keys revoked.
    void Take(const QByteArray &keyId, qint64 serial, qint64 keyListVersion, const QSet<QByteArray> &revoked);
    QByteArray Compose() const;

private:
    qint64 m_keyList = -1;
    QMap<QByteArray, qint64> m_serials;  // by key id
};
