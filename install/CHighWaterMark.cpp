#include "install/CHighWaterMark.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QByteArray FormatLine = "vxsetup-mark 1";
const qint64 MaxFileSize = 4096;
}  // namespace

QString CHighWaterMark::FileName(const QString &channel)
{
    return channel + ".mark";
}

QString CHighWaterMark::Read(const QString &path, qint64 *serial)
{
    *serial = -1;
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return "the high-water mark " + path + " cannot be read: " + file.errorString();
    const QByteArray text = file.read(MaxFileSize + 1);
    static const QRegularExpression form("^vxsetup-mark 1\nserial (0|[1-9][0-9]{0,17})\n$");
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return "the high-water mark " + path + " is damaged (it does not hold \"" + QString::fromLatin1(FormatLine)
               + "\" and a serial)";
    *serial = match.captured(1).toLongLong();
    return QString();
}

QByteArray CHighWaterMark::Compose(qint64 serial)
{
    return FormatLine + "\nserial " + QByteArray::number(serial) + "\n";
}
