#include "tools/CTreeSigner.h"

#include "download/CEd25519Key.h"
#include "download/CKeyList.h"
#include "download/CSha256Stream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// How far the published serial may lead this computer's clock before the tool says so, and
// before it refuses to count on it.
const qint64 WarnAheadSeconds = CManifest::SecondsPerDay;
const qint64 RefuseAheadSeconds = qint64(CManifest::MaxValidDays) * CManifest::SecondsPerDay;

bool HashFile(const QString &path, CManifest::Entry *entry, QByteArray *head)
{
    return CSha256Stream::HashFile(path, &entry->sha256, &entry->size, head, 4096);
}

// Keys and certificates are never served: a file whose name or start says PEM is refused.
bool LooksLikePem(const QString &name, const QByteArray &head)
{
    const QString lower = name.toLower();
    return lower.endsWith(".pem") || lower.endsWith(".key") || head.startsWith("-----BEGIN ")
           || head.contains("\n-----BEGIN ");
}

QByteArray ReadFile(const QString &path, qint64 limit)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(limit + 1) : QByteArray();
}

}  // namespace

CTreeSigner::CTreeSigner(const QString &tree, const QByteArray &privateKeyPem)
    : m_tree(tree), m_root(QDir(tree + "/Setup_install").absolutePath()), m_keyPem(privateKeyPem)
{
}

QString CTreeSigner::Sign(int expiresDays, const QDateTime &now)
{
    CEd25519Key key;
    QString error = Prepare(&key);
    if (error.isEmpty())
        error = ReadPublished(key, now);
    QMap<QString, CManifest::Entry> entries;
    if (error.isEmpty())
        error = ListTree(&entries);
    if (!error.isEmpty())
        return error;
    const QString channel =
        !m_channel.isEmpty() ? m_channel : m_published.IsLoaded() ? m_published.Channel() : QString("stable");
    if (!CManifest::IsChannelName(channel))
        return "\"" + channel + "\" is not a channel name (lower-case letters, digits, . _ -, at most 32)";
    return Publish(key, channel, entries, expiresDays, now);
}

QString CTreeSigner::Refresh(int expiresDays, const QDateTime &now)
{
    CEd25519Key key;
    QString error = Prepare(&key);
    if (error.isEmpty())
        error = ReadPublished(key, now);
    if (error.isEmpty() && !m_published.IsLoaded())
        error = "the tree holds no manifest to refresh (sign it first)";
    if (!error.isEmpty())
        return error;
    QMap<QString, CManifest::Entry> entries;
    const QHash<QString, CManifest::Entry> published = m_published.Entries();
    for (auto it = published.constBegin(); it != published.constEnd(); ++it)
        entries.insert(it.key(), it.value());
    return Publish(key, m_published.Channel(), entries, expiresDays, now);
}

// The key, and the tree as one absolute path without links (a relative path or one through a
// link would name the items wrongly).
QString CTreeSigner::Prepare(CEd25519Key *key)
{
    m_warnings.clear();
    *key = CEd25519Key::FromPrivatePem(m_keyPem);
    if (!key->IsValid())
        return "the key file holds no Ed25519 private key";
    const QString canonical = QFileInfo(m_tree).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical + "/Setup_install").isDir())
        return m_tree + ": no folder with a Setup_install folder in it";
    m_root = canonical + "/Setup_install";
    return QString();
}

QString CTreeSigner::ListTree(QMap<QString, CManifest::Entry> *entries) const
{
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(m_root).relativeFilePath(path);
        if (relative == CManifest::FileName || relative == CManifest::SignatureFileName || relative == CKeyList::FileName)
            continue;
        if (!CManifest::IsItemPath(relative))
            return relative + ": a name the manifest cannot hold";
        CManifest::Entry entry;
        QByteArray head;
        if (!HashFile(path, &entry, &head))
            return relative + ": cannot be read";
        if (LooksLikePem(relative, head))
            return relative + ": a PEM file (a key or a certificate) is never published; move it out of the tree";
        entries->insert(relative, entry);
    }
    return QString();
}

// The manifest already published counts only with this key's valid signature: its serial is
// the floor of the next one.
QString CTreeSigner::ReadPublished(const CEd25519Key &key, const QDateTime &now)
{
    m_published = CManifest();
    const QString path = m_root + "/" + CManifest::FileName;
    if (m_fixedSerial >= 0)
        return QString();  // a test tree signs over whatever the test served
    if (!QFileInfo::exists(path) && !QFileInfo::exists(m_root + "/" + CManifest::SignatureFileName))
        return QString();
    const QString reason = m_published.LoadSigned(ReadFile(path, CManifest::MaxFileSize),
                                                  ReadFile(m_root + "/" + CManifest::SignatureFileName,
                                                           CManifest::MaxSignatureSize),
                                                  {key.PublicLine()});
    const QString startAfresh = " (remove " + path + " and its .sig to sign afresh)";
    if (!reason.isEmpty())
        return "the published manifest is not this key's: " + reason.mid(QString("the server's manifest ").size())
               + startAfresh;
    const qint64 ahead = m_published.Serial() - now.toSecsSinceEpoch();
    if (ahead > RefuseAheadSeconds)
        return QString("the published manifest's serial %1 lies more than %2 days past this computer's clock%3")
            .arg(m_published.Serial())
            .arg(CManifest::MaxValidDays)
            .arg(startAfresh);
    if (ahead > WarnAheadSeconds)
        m_warnings << QString("this computer's clock (%1) is more than a day behind the published manifest "
                              "(serial %2); check the clock")
                          .arg(now.toString("yyyy-MM-dd HH:mm 'UTC'"))
                          .arg(m_published.Serial());
    return QString();
}

QString CTreeSigner::NextSerial(const QDateTime &now, qint64 *serial) const
{
    if (m_fixedSerial >= 0) {
        *serial = m_fixedSerial;
        return QString();
    }
    *serial = qMax(now.toSecsSinceEpoch(), m_published.IsLoaded() ? m_published.Serial() + 1 : 0);
    if (m_counterFile.isEmpty() || !QFileInfo::exists(m_counterFile))
        return QString();
    const QByteArray text = ReadFile(m_counterFile, 32);
    bool ok = false;
    const qint64 counter = text.endsWith('\n') ? text.chopped(1).toLongLong(&ok) : 0;
    if (!ok || counter < 0 || counter >= std::numeric_limits<qint64>::max() - 1)
        return "the serial counter " + m_counterFile + " is unreadable";
    *serial = qMax(*serial, counter + 1);
    return QString();
}

QString CTreeSigner::Publish(const CEd25519Key &key, const QString &channel,
                             const QMap<QString, CManifest::Entry> &entries, int expiresDays, const QDateTime &now)
{
    QString error = NextSerial(now, &m_serial);
    if (error.isEmpty())
        error = KeyListProblem(key, now);
    if (!error.isEmpty())
        return error;
    m_items = entries.size();
    const QByteArray text = CManifest::Compose(m_serial, now.addDays(expiresDays), key.KeyId(), channel, entries);
    const QByteArray signature = key.Sign(text);
    if (signature.isEmpty())
        return "signing failed";
    // The counter first: a publication cut short never lets a serial be signed twice.
    if (!m_counterFile.isEmpty() && m_fixedSerial < 0)
        error = WriteReplacing(m_counterFile, QByteArray::number(m_serial) + "\n");
    if (error.isEmpty())
        error = WriteReplacing(m_root + "/" + CManifest::FileName, text);
    if (error.isEmpty())
        error = WriteReplacing(m_root + "/" + CManifest::SignatureFileName, signature);
    return error.isEmpty() ? ReadBack(key, channel, entries, now) : error;
}

// With a key list in the tree, installers take only manifests of the signing keys its newest
// list names (its signatures are the installers' business: the tool holds no root key).
QString CTreeSigner::KeyListProblem(const CEd25519Key &key, const QDateTime &now) const
{
    const QString path = m_root + "/" + CKeyList::FileName;
    if (!QFileInfo::exists(path))
        return QString();
    const QList<CKeyList::List> lists = CKeyList::ParseUnchecked(ReadFile(path, CKeyList::MaxFileSize));
    if (lists.isEmpty())
        return path + " is no chain of key lists";
    const CKeyList::List &newest = lists.last();
    for (const CKeyList::SigningKey &signer : newest.signers)
        if (signer.keyId == key.KeyId() && signer.expires > now && !newest.revoked.contains(signer.keyId))
            return QString();
    return QString("the key list (version %1) does not name this key as a valid signing key (key id %2): installers "
                   "would refuse the manifest")
        .arg(newest.version)
        .arg(QString::fromLatin1(key.KeyId().left(16)));
}

// What was written, read from the disk by the installer's own loading and lookup, at the
// later of this clock and the serial's time (a serial above a published one from a clock ahead
// is what installers with that clock take; the warning has said so).
QString CTreeSigner::ReadBack(const CEd25519Key &key, const QString &channel,
                              const QMap<QString, CManifest::Entry> &entries,
                              const QDateTime &clock) const
{
    const QDateTime now = qMax(clock, QDateTime::fromSecsSinceEpoch(m_serial, Qt::UTC));
    CManifest written;
    const QString reason = written.Load(ReadFile(m_root + "/" + CManifest::FileName, CManifest::MaxFileSize),
                                        ReadFile(m_root + "/" + CManifest::SignatureFileName, CManifest::MaxSignatureSize),
                                        {key.PublicLine()}, channel, now, m_serial);
    if (!reason.isEmpty())
        return "the written manifest would be refused: " + reason;
    const QString base = "https://server.invalid/Setup_install/";
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const CManifest::Entry *found = written.Find(base, base + it.key());
        if (!found || found->sha256 != it.value().sha256 || found->size != it.value().size)
            return "the written manifest does not list " + it.key() + " as signed";
    }
    return QString();
}

QString CTreeSigner::WriteReplacing(const QString &path, const QByteArray &content) const
{
    // The content goes to a temporary file that takes the place of the old one at commit(), so a
    // failed write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return "cannot write " + path + ": " + file.errorString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return QString();
}
