#include "tools/CSignedTreeDiff.h"

#include "download/CManifest.h"
#include "download/CSha256Stream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

QByteArray ReadAll(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The digest and size of a file; an empty digest when it cannot be read.
CManifest::Entry Hash(const QString &path)
{
    CManifest::Entry entry;
    QByteArray digest;
    qint64 size = 0;
    if (CSha256Stream::HashFile(path, &digest, &size)) {
        entry.sha256 = digest;
        entry.size = size;
    }
    return entry;
}

}  // namespace

CSignedTreeDiff::CSignedTreeDiff(const QString &tree)
    : m_root(QDir(tree + "/Setup_install").absolutePath())
{
}

bool CSignedTreeDiff::Load()
{
    bool read = false;
    m_text = ReadAll(m_root + "/" + CManifest::FileName, &read);
    if (!read)
        return false;
    m_signature = ReadAll(m_root + "/" + CManifest::SignatureFileName, &read);
    static const QRegularExpression item("^([0-9a-f]{64}) ([0-9]{1,18}) (.+)$");
    for (const QByteArray &raw : m_text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch match = item.match(line);
        if (match.hasMatch())
            m_listed.insert(match.captured(3), {match.captured(1).toLatin1(), match.captured(2).toLongLong()});
        else if (line.startsWith("serial "))
            m_serial = line.mid(7).toLongLong();
        else if (line.startsWith("expires "))
            m_expires = QDateTime::fromString(line.mid(8), Qt::ISODate);
        else if (line.startsWith("key "))
            m_keyId = raw.mid(4);
    }
    return true;
}

QStringList CSignedTreeDiff::Problems(const QDateTime &now) const
{
    QStringList problems;
    if (m_signature.isEmpty())
        problems << QString(CManifest::SignatureFileName) + ": is missing (sign the tree again)";
    if (!m_expires.isValid())
        problems << QString(CManifest::FileName) + ": states no expiry (sign the tree again)";
    else if (m_expires <= now)
        problems << QString(CManifest::FileName) + ": expired on "
                        + m_expires.toUTC().toString("yyyy-MM-dd HH:mm 'UTC'") + " (sign the tree again)";
    QSet<QString> seen;
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << QDir(m_root).relativeFilePath(it.next());
    files.sort();
    for (const QString &path : files) {
        if (path == CManifest::FileName || path == CManifest::SignatureFileName)
            continue;
        seen << path;
        const auto listed = m_listed.constFind(path);
        if (listed == m_listed.constEnd()) {
            problems << path + ": added since signing";
            continue;
        }
        const CManifest::Entry current = Hash(m_root + "/" + path);
        if (current.sha256 != listed->sha256 || current.size != listed->size)
            problems << path + ": changed since signing";
    }
    QStringList gone;
    for (auto listed = m_listed.constBegin(); listed != m_listed.constEnd(); ++listed)
        if (!seen.contains(listed.key()))
            gone << listed.key() + ": removed since signing";
    gone.sort();
    return problems + gone;
}
