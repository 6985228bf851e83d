#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Looks into each "Setup.zip" of the chosen platforms ("Lin", "Mac", "Win") of a server tree
// for the public key lines its setup program was built to trust, and tells whether they hold
// the key that signed the tree: an installed copy of the program fetches the tree again at its
// next start and refuses it otherwise. A missing or unreadable package is left to
// CServerTreeCheck.
class CSetupTrustCheck
{
public:
    CSetupTrustCheck(const QString &tree, const QStringList &platforms);

    // signingKeyId: the manifest's key line (hex; empty for an unsigned tree), with the text and
    // signature it states, checked against a trusted key of that id.
    void Run(const QByteArray &signingKeyId, const QByteArray &text, const QByteArray &signature);

    QStringList Problems() const { return m_problems; }
    QStringList Warnings() const { return m_warnings; }
    QStringList Notes() const { return m_notes; }

    // The public key lines in a program's bytes, as text of one or two bytes a character.
    static QStringList KeyLinesIn(const QByteArray &program);

private:
    QByteArray ProgramOf(const QString &package, bool *found) const;
    void Judge(const QString &package, const QStringList &keyLines, const QByteArray &signingKeyId,
               const QByteArray &text, const QByteArray &signature);

    QString m_root;  // TREE/Setup_install
    QStringList m_platforms;
    QStringList m_problems;
    QStringList m_warnings;
    QStringList m_notes;
    bool m_signatureChecked = false;
};
