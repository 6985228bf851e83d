#include "install/CHighWaterMark.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QByteArray FormatLine = "vxsetup-mark 1";
const qint64 MaxFileSize = 64 * 1024;
}  // namespace

QString CHighWaterMark::FileName(const QString &channel)
{
    return channel + ".mark";
}

QString CHighWaterMark::Read(const QString &path)
{
    *this = CHighWaterMark();
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return "the high-water mark " + path + " cannot be read: " + file.errorString();
    const QByteArray text = file.read(MaxFileSize + 1);
    const QString damaged = "the high-water mark " + path + " is damaged (it is not \"" + QString::fromLatin1(FormatLine)
                            + "\" and its key and serial lines)";
    static const QRegularExpression keyList("^keylist (0|[1-9][0-9]{0,17})$");
    static const QRegularExpression key("^key ([0-9a-f]{64}) (0|[1-9][0-9]{0,17})$");
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (text.size() > MaxFileSize || !text.endsWith('\n') || lines[0] != FormatLine)
        return damaged;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]);
        const QRegularExpressionMatch version = keyList.match(line);
        const QRegularExpressionMatch serial = key.match(line);
        if (i == 1 && version.hasMatch())
            m_keyList = version.captured(1).toLongLong();
        else if (serial.hasMatch() && !m_serials.contains(serial.captured(1).toLatin1()))
            m_serials.insert(serial.captured(1).toLatin1(), serial.captured(2).toLongLong());
        else {
            *this = CHighWaterMark();
            return damaged;
        }
    }
    return QString();
}

qint64 CHighWaterMark::Floor(const QSet<QByteArray> &revoked) const
{
    qint64 floor = -1;
    for (auto it = m_serials.constBegin(); it != m_serials.constEnd(); ++it)
        if (!revoked.contains(it.key()))
            floor = qMax(floor, it.value());
    return floor;
}

void CHighWaterMark::Take(const QByteArray &keyId, qint64 serial, qint64 keyListVersion,
                          const QSet<QByteArray> &revoked)
{
    m_keyList = qMax(m_keyList, keyListVersion);
    for (const QByteArray &id : revoked)
        m_serials.remove(id);
    m_serials[keyId] = qMax(serial, m_serials.value(keyId, -1));
}

QByteArray CHighWaterMark::Compose() const
{
    QByteArray text = FormatLine + "\n";
    if (m_keyList >= 0)
        text += "keylist " + QByteArray::number(m_keyList) + "\n";
    for (auto it = m_serials.constBegin(); it != m_serials.constEnd(); ++it)
        text += "key " + it.key() + " " + QByteArray::number(it.value()) + "\n";
    return text;
}
