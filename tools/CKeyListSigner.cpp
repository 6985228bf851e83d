#include "tools/CKeyListSigner.h"

#include "download/CEd25519Key.h"
#include "download/CManifest.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <vector>

namespace {

QByteArray ReadFile(const QString &path, qint64 limit)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(limit + 1) : QByteArray();
}

}  // namespace

CKeyListSigner::CKeyListSigner(const QString &tree)
    : m_root(QFileInfo(tree).canonicalFilePath().isEmpty() ? QString() : QFileInfo(tree).canonicalFilePath() + "/Setup_install")
{
}

void CKeyListSigner::SetSigningKeys(const QStringList &publicLines, int validDays)
{
    m_signingKeys = publicLines;
    m_validDays = validDays;
}

void CKeyListSigner::SetListValidity(int days)
{
    m_listValidDays = days;
}

void CKeyListSigner::SetNextRoots(const QStringList &publicLines, int threshold)
{
    m_nextRoots = publicLines;
    m_threshold = threshold;
}

QString CKeyListSigner::Sign(const QList<QByteArray> &rootKeyPems, const QDateTime &now)
{
    m_warnings.clear();
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return "no folder with a Setup_install folder in it";
    std::vector<CEd25519Key> roots;
    for (const QByteArray &pem : rootKeyPems) {
        roots.push_back(CEd25519Key::FromPrivatePem(pem));
        if (!roots.back().IsValid())
            return "a root key file holds no Ed25519 private key";
    }
    CKeyList::List list;
    QString error = NewList(roots, now, &list);
    if (!error.isEmpty())
        return error;
    const QString path = m_root + "/" + CKeyList::FileName;
    const QByteArray chain = ReadFile(path, CKeyList::MaxFileSize);
    const QByteArray body = CKeyList::ComposeBody(list);
    QByteArray block = body;
    for (const CEd25519Key &root : roots)
        block += "signature " + root.Sign(body).toBase64() + "\n";
    // The new link must hold for the roots of the list before it, as installers check it.
    const QList<CKeyList::List> lists = CKeyList::ParseUnchecked(chain);
    const QStringList linkRoots = lists.isEmpty() ? QStringList() : lists.last().roots;
    CKeyList newest;
    if (!lists.isEmpty()) {
        const QString refusal = newest.Load(block, linkRoots, lists.last().threshold, -1, now);
        if (!refusal.isEmpty())
            return "the root keys given cannot sign the next list: " + refusal.mid(QString("the server's ").size());
    } else {
        QStringList own;
        for (const CEd25519Key &root : roots)
            own << root.PublicLine();
        newest.Load(block, own, int(roots.size()), -1, now);
    }
    QSaveFile file(path);
    const QByteArray text = chain + block;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return "cannot write " + path + ": " + file.errorString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    m_version = list.version;
    CheckPublishedManifest(newest, now);
    return QString();
}

QString CKeyListSigner::NewList(const std::vector<CEd25519Key> &roots, const QDateTime &now, CKeyList::List *list) const
{
    const QString path = m_root + "/" + CKeyList::FileName;
    const QByteArray chain = ReadFile(path, CKeyList::MaxFileSize);
    const QList<CKeyList::List> lists = CKeyList::ParseUnchecked(chain);
    if (QFileInfo::exists(path) && lists.isEmpty())
        return path + " is no chain of key lists";
    const CKeyList::List previous = lists.isEmpty() ? CKeyList::List() : lists.last();
    static const QRegularExpression keyId("^[0-9a-f]{64}$");
    for (const QString &id : m_revoke)
        if (!keyId.match(id).hasMatch())
            return "\"" + id + "\" is not a key id (the SHA-256 of a public key, 64 hex digits)";
    list->version = lists.isEmpty() ? 1 : previous.version + 1;
    list->expires = now.addDays(m_listValidDays);
    list->revoked = previous.revoked;
    for (const QString &id : m_revoke)
        list->revoked << id.toLatin1();
    if (!m_signingKeys.isEmpty()) {
        for (const QString &line : m_signingKeys) {
            const CEd25519Key key = CEd25519Key::FromPublicLine(line);
            if (!key.IsValid())
                return "\"" + line + "\" is not a public key line";
            list->signers << CKeyList::SigningKey{key.PublicLine(), key.KeyId(), now.addDays(m_validDays)};
        }
    } else {
        list->signers = previous.signers;
    }
    for (int i = list->signers.size() - 1; i >= 0; --i)
        if (list->revoked.contains(list->signers[i].keyId))
            list->signers.removeAt(i);
    if (list->signers.isEmpty())
        return "the new list would name no signing key (give one with --sign-key)";
    if (!m_nextRoots.isEmpty()) {
        list->roots = m_nextRoots;
    } else if (!lists.isEmpty()) {
        list->roots = previous.roots;
    } else {
        for (const CEd25519Key &root : roots)
            list->roots << root.PublicLine();
    }
    list->threshold = m_threshold > 0 ? m_threshold : lists.isEmpty() ? 1 : previous.threshold;
    if (list->threshold > list->roots.size())
        return QString("a threshold of %1 needs as many root keys (the list names %2)")
            .arg(list->threshold)
            .arg(list->roots.size());
    return QString();
}

// Installers refuse a manifest whose key the newest list does not name: say so at once.
void CKeyListSigner::CheckPublishedManifest(const CKeyList &newest, const QDateTime &now)
{
    const QByteArray manifest = ReadFile(m_root + "/" + CManifest::FileName, CManifest::MaxFileSize);
    const QByteArray keyId = CManifest::KeyIdOf(manifest);
    if (!newest.IsLoaded() || keyId.isEmpty())
        return;
    const QString problem = newest.SignerProblem(keyId, now);
    if (!problem.isEmpty())
        m_warnings << problem + ": sign the tree again with a key the list names, or installers refuse it";
}
