#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Publishes a server tree (the folder that holds "Setup_install/"): lists every file below
// "Setup_install/" with its SHA-256 and size in "Manifest.txt" and writes its signature
// "Manifest.txt.sig" beside it. The serial grows past the one of the manifest already there
// and never falls below the time of signing in seconds, so it grows even when an old manifest
// was lost.
class CTreeSigner
{
public:
    CTreeSigner(const QString &tree, const QByteArray &privateKeyPem);

    // Signs with this serial instead (the sample tree, for tests: every tree it writes has
    // the same serial, so one run's tree is never older than the last one's).
    void SetSerial(qint64 serial) { m_fixedSerial = serial; }
    // Empty on success, else why nothing was written.
    QString Sign(int expiresDays, const QDateTime &now);
    qint64 Serial() const { return m_serial; }
    int ItemCount() const { return m_items; }

private:
    qint64 PreviousSerial() const;
    QString WriteReplacing(const QString &path, const QByteArray &content) const;

    QString m_root;
    QByteArray m_keyPem;
    qint64 m_fixedSerial = -1;
    qint64 m_serial = -1;
    int m_items = 0;
};
