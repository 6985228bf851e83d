#include "install/ItemCheck.h"

#include "branding/Brands.h"
#include "install/CZipReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextCodec>

namespace {

const qint64 MaxTextBytes = 1024 * 1024;
const qint64 MaxImageBytes = 16 * 1024 * 1024;
const int MaxImageSide = 4096;

bool Fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// The directory is read to its end, the names decoded as the extractor decodes them. An archive
// without entries passes, as the extractor takes it: there is nothing to unpack.
bool CheckZip(const QString &path, QString *reason)
{
    QString problem;
    return CZipReader(path).Open(&problem) || Fail(reason, problem);
}

bool CheckBrandFile(const QString &path, QString *reason)
{
    // A brand without a phrase has nothing to prove; its file must still be text.
    if (g_brandPhrases[g_brandIndex].isEmpty())
        return CheckIniText(path, reason);
    return BrandFileProvesRow(path, g_brandIndex) || Fail(reason, "does not carry the brand's phrase");
}

bool IsImageName(const QString &fileName)
{
    static const QStringList suffixes = {"ico", "png", "jpg", "jpeg", "bmp", "gif", "svg"};
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

quint32 BigEndian32(const QByteArray &bytes, int at)
{
    const auto byte = [&](int i) { return quint32(quint8(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace

// An Apple icon file: "icns", the file's length, then entries of a 4-byte type and a length
// (header included) that fill the file exactly. Qt has no reader for it on every platform, so
// the container is checked, not the pictures inside.
bool CheckIcns(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(reason, "cannot be read");
    if (file.size() > MaxImageBytes)
        return Fail(reason, "icon file larger than 16 MiB");
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 16 || !bytes.startsWith("icns") || BigEndian32(bytes, 4) != quint32(bytes.size()))
        return Fail(reason, "not an Apple icon file");
    int at = 8;
    while (at + 8 <= bytes.size()) {
        const quint32 length = BigEndian32(bytes, at + 4);
        if (length < 8 || length > quint32(bytes.size() - at))
            return Fail(reason, "damaged Apple icon file");
        at += int(length);
    }
    return at == bytes.size() || Fail(reason, "damaged Apple icon file");
}

bool CheckIniText(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(reason, "cannot be read");
    if (file.size() > MaxTextBytes)
        return Fail(reason, "too large for a settings file");
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return Fail(reason, "not text");
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return Fail(reason, "not UTF-8 text");
    for (const QString &line : text.split('\n'))
        if (line.trimmed().startsWith('<'))
            return Fail(reason, "markup (an HTML page?) instead of settings");
    return true;
}

bool CheckImage(const QString &path, QString *reason)
{
    if (QFileInfo(path).size() > MaxImageBytes)
        return Fail(reason, "image file larger than 16 MiB");
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return Fail(reason, "not an image");
    if (size.width() > MaxImageSide || size.height() > MaxImageSide)
        return Fail(reason, QString("image of %1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
    return !reader.read().isNull() || Fail(reason, "image does not decode: " + reader.errorString());
}

bool CheckItemForm(const QString &path, const QString &fileName, QString *reason)
{
    if (fileName.endsWith(".zip"))
        return CheckZip(path, reason);
    if (fileName.endsWith(".cfg"))
        return CheckBrandFile(path, reason);
    if (fileName.endsWith(".ini"))
        return CheckIniText(path, reason);
    if (fileName.endsWith(".icns"))
        return CheckIcns(path, reason);
    if (IsImageName(fileName))
        return CheckImage(path, reason);
    return true;
}
