#pragma once

#include "download/CKeyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class CEd25519Key;

// Adds the next key list to a server tree's chain ("Setup_install/Keys.txt"), signed by root
// keys: the first list by the roots the installers are built with, every later one by enough of
// the roots the list before it names. What is not given is carried over from the list before.
class CKeyListSigner
{
public:
    explicit CKeyListSigner(const QString &tree);

    // The signing keys of the new list (public key lines), valid for validDays from now;
    // none given: those of the list before, with their validity.
    void SetSigningKeys(const QStringList &publicLines, int validDays);
    // How long the new list is good for (at most CKeyList::MaxValidDays): sign the next one before.
    void SetListValidity(int days);
    // Key ids to revoke, on top of those the list before revokes.
    void Revoke(const QStringList &keyIds) { m_revoke << keyIds; }
    // The roots that are to sign the list after this one; none given: those of the list before
    // (for a first list: the roots that sign it).
    void SetNextRoots(const QStringList &publicLines, int threshold);
    // Signs with these root keys (private) and replaces Keys.txt by one rename. Empty on
    // success, else why nothing was written.
    QString Sign(const QList<QByteArray> &rootKeyPems, const QDateTime &now);
    qint64 Version() const { return m_version; }
    // What the publisher should do next (a published manifest whose key the list no longer names).
    QStringList Warnings() const { return m_warnings; }

private:
    QString NewList(const std::vector<CEd25519Key> &roots, const QDateTime &now, CKeyList::List *list) const;
    void CheckPublishedManifest(const CKeyList &newest, const QDateTime &now);

    QString m_root;
    QStringList m_signingKeys;
    int m_validDays = 0;
    int m_listValidDays = 365;
    QStringList m_revoke;
    QStringList m_nextRoots;
    int m_threshold = 0;
    qint64 m_version = -1;
    QStringList m_warnings;
};
