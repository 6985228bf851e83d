#include "download/CManifest.h"

#include "download/CEd25519Key.h"

#include <QMap>
#include <QRegularExpression>

#include <vector>

QStringList g_trustKeys;
QString g_channel = "stable";
CManifest g_manifest;

const char *const CManifest::FileName = "Manifest.txt";
const char *const CManifest::SignatureFileName = "Manifest.txt.sig";
const char *const CManifest::SignatureMismatch = "the server's manifest does not match its signature";
const qint64 CManifest::MaxFileSize = 16 * 1024 * 1024;
const qint64 CManifest::MaxSignatureSize = 64;
const int CManifest::MaxValidDays = 30;
const qint64 CManifest::SecondsPerDay = 24 * 60 * 60;

namespace {
const QByteArray FormatLine = "vxsetup-manifest 1";
const int HeaderLines = 5;

QString Unusable(const QString &why)
{
    return "the server's manifest is unusable: " + why;
}

QString LineText(int index)
{
    return QString("line %1").arg(index + 1);
}

// "serial 42" → "42"; empty when the line does not start with the word and a space.
QByteArray ValueOf(const QByteArray &line, const QByteArray &word)
{
    return line.startsWith(word + ' ') ? line.mid(word.size() + 1) : QByteArray();
}

// Upper case is refused because ids are compared byte for byte with KeyId(), which is lower case.
bool IsHexDigest(const QByteArray &text)
{
    static const QRegularExpression hex("^[0-9a-f]{64}$");
    return hex.match(QString::fromLatin1(text)).hasMatch();
}

// At most 18 digits, so toLongLong cannot overflow; signs and leading zeros such as "042" are
// refused, leaving one spelling per number.
bool IsDecimal(const QByteArray &text)
{
    static const QRegularExpression number("^(0|[1-9][0-9]{0,17})$");  // below 2^63
    return number.match(QString::fromLatin1(text)).hasMatch();
}
}  // namespace

QString CManifest::Load(const QByteArray &text, const QByteArray &signature, const QStringList &trustKeys,
                        const QString &channel, const QDateTime &now, qint64 highestAccepted)
{
    const QString reason = LoadSigned(text, signature, trustKeys);
    if (!reason.isEmpty())
        return reason;
    QString stale;
    if (m_channel != channel)
        stale = QString("the server's manifest is for the channel \"%1\"; this installer takes \"%2\" only")
                    .arg(m_channel, channel);
    else
        stale = FreshnessProblem(now, highestAccepted);
    if (!stale.isEmpty())
        *this = CManifest();
    return stale;
}

QString CManifest::LoadSigned(const QByteArray &text, const QByteArray &signature, const QStringList &trustKeys)
{
    *this = CManifest();
    if (text.size() > MaxFileSize)
        return Unusable("larger than 16 MiB");
    if (!text.endsWith('\n'))
        return Unusable("its last line does not end");
    // Only the header is read before the signature is checked; the item lines are walked in
    // place afterwards, so an unsigned text costs no more memory than its own bytes.
    QString reason;
    int itemsAt = 0;
    if (!ParseHeader(text, &itemsAt, &reason))
        return Unusable(reason);
    const CEd25519Key *signer = nullptr;
    std::vector<CEd25519Key> keys;
    for (const QString &line : trustKeys)
        keys.push_back(CEd25519Key::FromPublicLine(line));
    for (const CEd25519Key &key : keys)
        if (key.IsValid() && key.KeyId() == m_keyId)
            signer = &key;
    if (!signer) {
        // The start of the signing key's SHA-256, as the manifest's "key" line names it in full.
        const QString keyId = QString::fromLatin1(m_keyId.left(16));
        *this = CManifest();
        return "the server's manifest is signed by an unknown key (key id " + keyId + ")";
    }
    if (!signer->Verify(text, signature)) {
        *this = CManifest();
        return SignatureMismatch;
    }
    if (!ParseEntries(text, itemsAt, &reason)) {
        *this = CManifest();
        return Unusable(reason);
    }
    m_loaded = true;
    return QString();
}

QString CManifest::FreshnessProblem(const QDateTime &now, qint64 highestAccepted) const
{
    const QString format = "yyyy-MM-dd HH:mm 'UTC'";
    if (m_expires <= now)
        return "the server's manifest expired on " + m_expires.toString(format);
    // A day of slack for clocks that disagree, here and below.
    if (m_expires > now.addSecs(qint64(MaxValidDays) * SecondsPerDay + SecondsPerDay))
        return QString("the server's manifest is valid for too long (until %1; at most %2 days are allowed)")
            .arg(m_expires.toString(format))
            .arg(MaxValidDays);
    if (m_serial > now.toSecsSinceEpoch() + SecondsPerDay)
        return QString("the server's manifest is from the future (serial %1 is more than a day past this "
                       "computer's clock, %2)")
            .arg(m_serial)
            .arg(now.toString(format));
    if (m_serial < highestAccepted)
        return QString("the server's manifest is older than the one already installed (serial %1 < %2)")
            .arg(m_serial)
            .arg(highestAccepted);
    return QString();
}

bool CManifest::ParseHeader(const QByteArray &text, int *itemsAt, QString *reason)
{
    QByteArray lines[HeaderLines];
    int at = 0;
    for (QByteArray &line : lines) {
        const int end = at < text.size() ? text.indexOf('\n', at) : -1;
        if (end < 0)
            break;
        line = text.mid(at, end - at);
        at = end + 1;
    }
    *itemsAt = at;
    if (lines[0] != FormatLine) {
        *reason = "it does not start with \"" + QString::fromLatin1(FormatLine) + "\"";
        return false;
    }
    const QByteArray serial = ValueOf(lines[1], "serial");
    const QByteArray expires = ValueOf(lines[2], "expires");
    const QByteArray key = ValueOf(lines[3], "key");
    const QString channel = QString::fromLatin1(ValueOf(lines[4], "channel"));
    m_serial = IsDecimal(serial) ? serial.toLongLong() : -1;
    m_expires = QDateTime::fromString(QString::fromLatin1(expires), Qt::ISODate);
    m_keyId = IsHexDigest(key) ? key : QByteArray();
    m_channel = IsChannelName(channel) ? channel : QString();
    if (m_serial < 0)
        *reason = "line 2 is not \"serial NUMBER\"";
    else if (!m_expires.isValid() || !expires.endsWith('Z'))
        *reason = "line 3 is not \"expires YYYY-MM-DDTHH:MM:SSZ\"";
    else if (m_keyId.isEmpty())
        *reason = "line 4 is not \"key SHA-256\"";
    else if (m_channel.isEmpty())
        *reason = "line 5 is not \"channel NAME\"";
    return reason->isEmpty();
}

bool CManifest::ParseEntries(const QByteArray &text, int itemsAt, QString *reason)
{
    static const QRegularExpression entry("^([0-9a-f]{64}) (0|[1-9][0-9]{0,17}) (.+)$");
    int index = HeaderLines;
    for (int at = itemsAt; at < text.size(); ++index) {
        const int end = text.indexOf('\n', at);
        const QByteArray bytes = text.mid(at, end - at);
        at = end + 1;
        const QString line = QString::fromUtf8(bytes);
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch() || line.toUtf8() != bytes) {
            *reason = LineText(index) + " is not \"SHA-256 SIZE PATH\"";
            return false;
        }
        const QString path = match.captured(3);
        if (!IsItemPath(path)) {
            *reason = LineText(index) + ": \"" + path + "\" is not a path below the base URL";
            return false;
        }
        if (m_entries.contains(path)) {
            *reason = LineText(index) + ": \"" + path + "\" is listed twice";
            return false;
        }
        m_entries.insert(path, {match.captured(1).toLatin1(), match.captured(2).toLongLong()});
    }
    return true;
}

// Plain text comparison: baseUrl must end with its slash, since entry paths never start with one.
// The pointer leads into m_entries and is valid only until the next Load.
const CManifest::Entry *CManifest::Find(const QString &baseUrl, const QString &url) const
{
    if (!m_loaded || !url.startsWith(baseUrl))
        return nullptr;
    const auto found = m_entries.constFind(url.mid(baseUrl.size()));
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

QByteArray CManifest::Compose(qint64 serial, const QDateTime &expires, const QByteArray &keyId,
                              const QString &channel, const QMap<QString, Entry> &entries)
{
    QByteArray text = FormatLine + "\n";
    text += "serial " + QByteArray::number(serial) + "\n";
    text += "expires " + expires.toUTC().toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1() + "\n";
    text += "key " + keyId + "\n";
    text += "channel " + channel.toLatin1() + "\n";
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        text += it.value().sha256 + " " + QByteArray::number(it.value().size) + " " + it.key().toUtf8() + "\n";
    return text;
}

QByteArray CManifest::KeyIdOf(const QByteArray &text)
{
    CManifest manifest;
    int itemsAt = 0;
    QString reason;
    return manifest.ParseHeader(text, &itemsAt, &reason) ? manifest.m_keyId : QByteArray();
}

bool CManifest::IsChannelName(const QString &name)
{
    static const QRegularExpression channel("^[a-z0-9][a-z0-9._-]{0,31}$");
    return channel.match(name).hasMatch();
}

bool CManifest::IsItemPath(const QString &path)
{
    if (path.isEmpty() || path.contains('\\'))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return false;
    // Empty parts cover a leading, trailing or doubled slash: "/a" splits into "" and "a". Only
    // whole parts count, so "a..b" is allowed.
    for (const QString &part : path.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}
