#include "tools/CTreeSigner.h"

#include "download/CEd25519Key.h"
#include "download/CManifest.h"
#include "download/CSha256Stream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSaveFile>

namespace {

bool HashFile(const QString &path, CManifest::Entry *entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CSha256Stream hash;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        hash.Add(piece.constData(), read);
        size += read;
    }
    entry->sha256 = hash.HexDigest();
    entry->size = size;
    return true;
}

}  // namespace

CTreeSigner::CTreeSigner(const QString &tree, const QByteArray &privateKeyPem)
    : m_root(QDir(tree + "/Setup_install").absolutePath()), m_keyPem(privateKeyPem)
{
}

QString CTreeSigner::Sign(int expiresDays, const QDateTime &now)
{
    const CEd25519Key key = CEd25519Key::FromPrivatePem(m_keyPem);
    if (!key.IsValid())
        return "the key file holds no Ed25519 private key";
    QMap<QString, CManifest::Entry> entries;
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(m_root).relativeFilePath(path);
        if (relative == CManifest::FileName || relative == CManifest::SignatureFileName)
            continue;
        if (!CManifest::IsItemPath(relative))
            return relative + ": a name the manifest cannot hold";
        CManifest::Entry entry;
        if (!HashFile(path, &entry))
            return relative + ": cannot be read";
        entries.insert(relative, entry);
    }
    m_serial = m_fixedSerial >= 0 ? m_fixedSerial : qMax(PreviousSerial() + 1, now.toSecsSinceEpoch());
    m_items = entries.size();
    const QByteArray text = CManifest::Compose(m_serial, now.addDays(expiresDays), key.KeyId(), entries);
    const QByteArray signature = key.Sign(text);
    if (signature.isEmpty())
        return "signing failed";
    QString error = WriteReplacing(m_root + "/" + CManifest::FileName, text);
    if (error.isEmpty())
        error = WriteReplacing(m_root + "/" + CManifest::SignatureFileName, signature);
    return error;
}

qint64 CTreeSigner::PreviousSerial() const
{
    QFile file(m_root + "/" + CManifest::FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (int line = 0; line < 4 && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine().trimmed();
        if (text.startsWith("serial "))
            return text.mid(7).toLongLong();
    }
    return 0;
}

QString CTreeSigner::WriteReplacing(const QString &path, const QByteArray &content) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return "cannot write " + path + ": " + file.errorString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return QString();
}
