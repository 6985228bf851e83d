#include "install/ZipEntryName.h"
#include "install/LittleEndian.h"

#include "install/Crc32.h"

#include <QTextCodec>

namespace {

const quint16 Utf8NameFlag = 0x800;
const quint16 UnicodePathId = 0x7075;

bool HasNonAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (quint8(c) >= 0x80)
            return true;
    return false;
}

bool DecodesAsUtf8(const QByteArray &bytes, QString *text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The Unicode path field: version 1, the CRC-32 of the stored name it stands for, the UTF-8 name.
bool UnicodePath(const QByteArray &name, const QByteArray &extra, QString *text)
{
    for (int at = 0; at + 4 <= extra.size();) {
        const quint16 id = Le16(extra.constData() + at);
        const int length = Le16(extra.constData() + at + 2);
        if (at + 4 + length > extra.size())
            return false;
        const char *field = extra.constData() + at + 4;
        if (id == UnicodePathId && length >= 5 && field[0] == 1
            && Le32(field + 1) == Crc32(0, name.constData(), name.size()))
            return DecodesAsUtf8(QByteArray(field + 5, length - 5), text);
        at += 4 + length;
    }
    return false;
}

QString CodePage866(const QByteArray &bytes)
{
    return QTextCodec::codecForName("IBM866")->toUnicode(bytes);
}

}  // namespace

QString DecodeZipEntryName(const QByteArray &name, quint16 flags, const QByteArray &extra)
{
    QString text;
    if (UnicodePath(name, extra, &text))
        return text;
    return DecodeZipLinkTarget(name, flags);
}

QString DecodeZipLinkTarget(const QByteArray &target, quint16 flags)
{
    if (flags & Utf8NameFlag)
        return QString::fromUtf8(target);
    if (!HasNonAscii(target))
        return QString::fromLatin1(target);
    QString text;
    return DecodesAsUtf8(target, &text) ? text : CodePage866(target);
}
