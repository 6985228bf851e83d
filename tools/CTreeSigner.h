#pragma once

#include "download/CManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

class CEd25519Key;

// Publishes a server tree (the folder that holds "Setup_install/"): lists every file below
// "Setup_install/" with its SHA-256 and size in "Manifest.txt" and writes its signature
// "Manifest.txt.sig" beside it, then reads both back as the installer would.
//
// The serial is the time of signing in seconds, or one more than the highest serial this key
// signed before when that is higher: the published manifest's (which must carry this key's
// valid signature) and the counter file's beside the key. So it grows even when the manifest
// was lost or the clock is behind, and never lands at or below what installers hold.
class CTreeSigner
{
public:
    CTreeSigner(const QString &tree, const QByteArray &privateKeyPem);

    // Signs with this serial instead, whatever the tree holds (the sample tree, for tests: every
    // tree it writes has the same serial, so one run's tree is never older than the last one's).
    void SetSerial(qint64 serial) { m_fixedSerial = serial; }
    // The file that keeps the last serial the key signed (beside the key); none when not set.
    void SetCounterFile(const QString &path) { m_counterFile = path; }
    // The channel Sign() names; not set: the published manifest's, or "stable" for a first one.
    // Refresh() keeps the published one.
    void SetChannel(const QString &channel) { m_channel = channel; }
    // Lists and signs the tree as it is now; empty on success, else why nothing was published.
    QString Sign(int expiresDays, const QDateTime &now);
    // Signs the published manifest's items again with a new serial and expiry.
    QString Refresh(int expiresDays, const QDateTime &now);
    // What the publisher should know although it was published (a clock that disagrees).
    QStringList Warnings() const { return m_warnings; }
    qint64 Serial() const { return m_serial; }
    int ItemCount() const { return m_items; }
    QString ManifestPath() const { return m_root + "/" + CManifest::FileName; }

private:
    QString Prepare(CEd25519Key *key);
    QString ListTree(QMap<QString, CManifest::Entry> *entries) const;
    QString ReadPublished(const CEd25519Key &key, const QDateTime &now);
    QString NextSerial(const QDateTime &now, qint64 *serial) const;
    QString KeyListProblem(const CEd25519Key &key, const QDateTime &now) const;
    QString Publish(const CEd25519Key &key, const QString &channel, const QMap<QString, CManifest::Entry> &entries,
                    int expiresDays, const QDateTime &now);
    QString ReadBack(const CEd25519Key &key, const QString &channel, const QMap<QString, CManifest::Entry> &entries,
                     const QDateTime &clock) const;
    QString WriteReplacing(const QString &path, const QByteArray &content) const;

    QString m_tree;
    QString m_root;
    QByteArray m_keyPem;
    QString m_counterFile;
    QString m_channel;
    qint64 m_fixedSerial = -1;
    qint64 m_serial = -1;
    int m_items = 0;
    CManifest m_published;  // loaded when the tree holds a manifest this key signed
    QStringList m_warnings;
};
