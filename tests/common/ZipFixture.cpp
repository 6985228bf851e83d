#include "ZipFixture.h"

#include <QBuffer>
#include <QFile>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

QByteArray ZipFixtureBytes(const ZipEntries &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    zip.setOsCode(3);  // Unix: the mode in the external attributes counts
    for (const ZipFixtureEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.externalAttr = entry.mode << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.content) != entry.content.size())
            return QByteArray();
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0 ? bytes : QByteArray();
}

bool WriteZipFixture(const QString &path, const ZipEntries &entries)
{
    const QByteArray bytes = ZipFixtureBytes(entries);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
