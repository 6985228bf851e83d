#include "download/CKeyList.h"

#include "download/CEd25519Key.h"

#include <QMap>
#include <QRegularExpression>

int g_rootThreshold = 1;
CKeyList g_keyList;

const char *const CKeyList::FileName = "Keys.txt";
const qint64 CKeyList::MaxFileSize = 256 * 1024;

namespace {

const QByteArray FormatLine = "vxsetup-keys 1";
const QByteArray SignaturePrefix = "signature ";
const int MaxThreshold = 16;

// One list of the chain as it stands in the text: the lines its signatures cover, and them.
struct Block
{
    QByteArray body;
    QList<QByteArray> signatures;
};

QString Unusable(const QString &why)
{
    return "the server's key list is unusable: " + why;
}

QString DateText(const QDateTime &date)
{
    return date.toString("yyyy-MM-dd HH:mm 'UTC'");
}

bool SplitBlocks(const QByteArray &text, QList<Block> *blocks, QString *reason)
{
    if (!text.endsWith('\n')) {
        *reason = Unusable("its last line does not end");
        return false;
    }
    int at = 0;
    int blockStart = -1;
    for (int lineNumber = 1; at < text.size(); ++lineNumber) {
        const int end = text.indexOf('\n', at);
        const QByteArray line = text.mid(at, end - at);
        const QString where = QString("line %1").arg(lineNumber);
        if (line == FormatLine) {
            if (!blocks->isEmpty() && blocks->last().signatures.isEmpty()) {
                *reason = Unusable(where + ": a list begins before the one above it is signed");
                return false;
            }
            blocks->append(Block());
            blockStart = at;
        } else if (blocks->isEmpty()) {
            *reason = Unusable("it does not start with \"" + QString::fromLatin1(FormatLine) + "\"");
            return false;
        } else if (line.startsWith(SignaturePrefix)) {
            const QByteArray signature = QByteArray::fromBase64(line.mid(SignaturePrefix.size()),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (signature.size() != 64) {
                *reason = Unusable(where + " is not \"signature BASE64\" of 64 bytes");
                return false;
            }
            if (blocks->last().signatures.isEmpty())
                blocks->last().body = text.mid(blockStart, at - blockStart);
            blocks->last().signatures << signature;
        } else if (!blocks->last().signatures.isEmpty()) {
            *reason = Unusable(where + ": a line after the signatures");
            return false;
        }
        at = end + 1;
    }
    if (blocks->isEmpty() || blocks->last().signatures.isEmpty()) {
        *reason = Unusable("its last list is not signed");
        return false;
    }
    return true;
}

bool IsPublicLine(const QString &word)
{
    return CEd25519Key::FromPublicLine(word).IsValid();
}

bool ParseBody(const QByteArray &body, CKeyList::List *list, QString *reason)
{
    static const QRegularExpression number("^[1-9][0-9]{0,17}$");
    static const QRegularExpression keyId("^[0-9a-f]{64}$");
    const QList<QByteArray> lines = body.left(body.size() - 1).split('\n');
    const QString version = QString::fromLatin1(lines.value(1)).section(' ', 1);
    const QString threshold = QString::fromLatin1(lines.value(2)).section(' ', 1);
    if (lines.size() < 3 || !lines[1].startsWith("version ") || !number.match(version).hasMatch()) {
        *reason = "its line 2 is not \"version NUMBER\"";
        return false;
    }
    list->version = version.toLongLong();
    if (!lines[2].startsWith("threshold ") || !number.match(threshold).hasMatch() || threshold.toInt() > MaxThreshold) {
        *reason = "its line 3 is not \"threshold NUMBER\"";
        return false;
    }
    list->threshold = threshold.toInt();
    QSet<QByteArray> rootIds;
    for (int i = 3; i < lines.size(); ++i) {
        const QStringList words = QString::fromLatin1(lines[i]).split(' ');
        const QDateTime expires = QDateTime::fromString(words.value(2), Qt::ISODate);
        const QDateTime listExpires = QDateTime::fromString(words.value(1), Qt::ISODate);
        if (words.size() == 2 && words[0] == "expires" && listExpires.isValid() && words[1].endsWith('Z')
            && !list->expires.isValid()) {
            list->expires = listExpires;
        } else if (words.size() == 2 && words[0] == "root" && IsPublicLine(words[1])) {
            list->roots << words[1];
            rootIds << CEd25519Key::FromPublicLine(words[1]).KeyId();
        } else if (words.size() == 3 && words[0] == "sign" && IsPublicLine(words[1]) && expires.isValid()
                   && words[2].endsWith('Z')) {
            list->signers << CKeyList::SigningKey{words[1], CEd25519Key::FromPublicLine(words[1]).KeyId(), expires};
        } else if (words.size() == 2 && words[0] == "revoked" && keyId.match(words[1]).hasMatch()) {
            list->revoked << words[1].toLatin1();
        } else {
            *reason = QString("its line %1 is not \"expires DATE\" (once), \"root KEY\", \"sign KEY EXPIRES\" or "
                              "\"revoked KEYID\"")
                          .arg(i + 1);
            return false;
        }
    }
    if (rootIds.size() < list->threshold) {
        *reason = QString("it names %1 root keys for a threshold of %2").arg(rootIds.size()).arg(list->threshold);
        return false;
    }
    return true;
}

// How many of the roots (counted once each) signed body.
int RootSignatures(const QByteArray &body, const QList<QByteArray> &signatures, const QStringList &roots)
{
    QMap<QByteArray, QString> distinct;
    for (const QString &root : roots)
        distinct.insert(CEd25519Key::FromPublicLine(root).KeyId(), root);
    int count = 0;
    for (const QString &root : distinct) {
        const CEd25519Key key = CEd25519Key::FromPublicLine(root);
        for (const QByteArray &signature : signatures) {
            if (key.IsValid() && key.Verify(body, signature)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Only the newest list's validity counts: an older one has been replaced, not used up.
QString NewestListProblem(const CKeyList::List &list, const QDateTime &now)
{
    if (!list.expires.isValid())
        return QString("the server's key list (version %1) has no expiry date: a list made before lists expired, "
                       "which a mirror may keep serving; the publisher signs a new one")
            .arg(list.version);
    if (list.expires <= now)
        return QString("the server's key list (version %1) expired on %2").arg(list.version).arg(DateText(list.expires));
    if (list.expires > now.addDays(CKeyList::MaxValidDays))
        return QString("the server's key list (version %1) is valid for too long (until %2; installers take at most "
                       "%3 days)")
            .arg(list.version)
            .arg(DateText(list.expires))
            .arg(CKeyList::MaxValidDays);
    return QString();
}

}  // namespace

QString CKeyList::Load(const QByteArray &text, const QStringList &rootKeys, int threshold, qint64 highestVersion,
                       const QDateTime &now)
{
    *this = CKeyList();
    if (text.size() > MaxFileSize)
        return Unusable("larger than 256 KiB");
    QList<Block> blocks;
    QString reason;
    if (!SplitBlocks(text, &blocks, &reason))
        return reason;
    QStringList roots = rootKeys;
    List previous;
    for (int position = 1; position <= blocks.size(); ++position) {
        const Block &block = blocks[position - 1];
        const int signedBy = RootSignatures(block.body, block.signatures, roots);
        if (signedBy < threshold)
            return QString("the server's key list is not signed by its root keys (list %1 of the chain: %2 of the %3 "
                           "signatures it needs)")
                .arg(position)
                .arg(signedBy)
                .arg(threshold);
        List list;
        if (!ParseBody(block.body, &list, &reason))
            return Unusable(QString("list %1 of the chain: ").arg(position) + reason);
        if (list.version <= previous.version)
            return QString("the server's key list is out of order (version %1 after %2)")
                .arg(list.version)
                .arg(previous.version);
        roots = list.roots;
        threshold = list.threshold;
        previous = list;
    }
    if (previous.version < highestVersion)
        return QString("the server's key list is older than the one already seen (version %1 < %2)")
            .arg(previous.version)
            .arg(highestVersion);
    reason = NewestListProblem(previous, now);
    if (!reason.isEmpty())
        return reason;
    m_newest = previous;
    m_loaded = true;
    return QString();
}

QStringList CKeyList::SigningKeys(const QDateTime &now) const
{
    QStringList keys;
    for (const SigningKey &key : m_newest.signers)
        if (SignerProblem(key.keyId, now).isEmpty())
            keys << key.publicLine;
    return keys;
}

QString CKeyList::SignerProblem(const QByteArray &keyId, const QDateTime &now) const
{
    const QString id = QString::fromLatin1(keyId.left(16));
    if (m_newest.revoked.contains(keyId))
        return QString("the server's manifest is signed by a revoked key (key id %1, revoked in key list version %2)")
            .arg(id)
            .arg(m_newest.version);
    for (const SigningKey &key : m_newest.signers) {
        if (key.keyId != keyId)
            continue;
        if (key.expires <= now)
            return "the server's manifest is signed by a key whose validity ended on " + DateText(key.expires)
                   + " (key id " + id + ")";
        return QString();
    }
    return QString("the server's manifest is signed by a key the server's key list (version %1) does not name "
                   "(key id %2)")
        .arg(m_newest.version)
        .arg(id);
}

QByteArray CKeyList::ComposeBody(const List &list)
{
    QByteArray text = FormatLine + "\n";
    text += "version " + QByteArray::number(list.version) + "\nthreshold " + QByteArray::number(list.threshold) + "\n";
    if (list.expires.isValid())
        text += "expires " + list.expires.toUTC().toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1() + "\n";
    for (const QString &root : list.roots)
        text += "root " + root.toLatin1() + "\n";
    for (const SigningKey &key : list.signers)
        text += "sign " + key.publicLine.toLatin1() + " "
                + key.expires.toUTC().toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1() + "\n";
    QList<QByteArray> revoked = list.revoked.values();
    std::sort(revoked.begin(), revoked.end());
    for (const QByteArray &id : revoked)
        text += "revoked " + id + "\n";
    return text;
}

QList<CKeyList::List> CKeyList::ParseUnchecked(const QByteArray &text)
{
    QList<Block> blocks;
    QString reason;
    QList<List> lists;
    if (text.size() > MaxFileSize || !SplitBlocks(text, &blocks, &reason))
        return lists;
    for (const Block &block : blocks) {
        List list;
        if (!ParseBody(block.body, &list, &reason))
            return QList<List>();
        lists << list;
    }
    return lists;
}
