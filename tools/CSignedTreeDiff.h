#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// Compares a signed server tree (the folder that holds "Setup_install/") with its current
// "Manifest.txt": every file added, changed or removed since the signing is one problem line,
// as is an expired manifest. The manifest is read as text here; whether its signature holds is
// for whoever knows the key (see CSetupTrustCheck).
class CSignedTreeDiff
{
public:
    explicit CSignedTreeDiff(const QString &tree);

    // False when the tree has no manifest (it was never signed) or it cannot be read.
    bool Load();
    QStringList Problems(const QDateTime &now) const;

    QByteArray Text() const { return m_text; }
    QByteArray Signature() const { return m_signature; }
    QByteArray KeyId() const { return m_keyId; }  // lower-case hex, as the manifest states it
    qint64 Serial() const { return m_serial; }

private:
    struct Listed
    {
        QByteArray sha256;
        qint64 size;
    };

    QString m_root;  // TREE/Setup_install
    QByteArray m_text;
    QByteArray m_signature;
    QByteArray m_keyId;
    qint64 m_serial = -1;
    QDateTime m_expires;
    QHash<QString, Listed> m_listed;
};
