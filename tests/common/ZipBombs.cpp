#include "ZipBombs.h"

#include "ZipFixture.h"

#include <QString>

namespace {
void Put16(QByteArray &bytes, int at, quint16 value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8);
}

void Put32(QByteArray &bytes, int at, quint32 value)
{
    Put16(bytes, at, quint16(value & 0xffff));
    Put16(bytes, at + 2, quint16(value >> 16));
}
}  // namespace

QByteArray SharedDataZip(int copies, int size)
{
    const QByteArray one = ZipFixtureBytes({{"b000", QByteArray(size, '\0')}});
    const int central = one.indexOf("PK\x01\x02");
    const int end = one.lastIndexOf("PK\x05\x06");
    if (one.isEmpty() || central < 0 || end < central || copies < 1 || copies > 1000)
        return QByteArray();
    const QByteArray record = one.mid(central, end - central);
    QByteArray records;
    for (int copy = 0; copy < copies; ++copy) {
        QByteArray renamed = record;
        renamed.replace(46, 4, QString("b%1").arg(copy, 3, 10, QChar('0')).toLatin1());
        records += renamed;
    }
    QByteArray endRecord = one.mid(end);
    Put16(endRecord, 8, quint16(copies));
    Put16(endRecord, 10, quint16(copies));
    Put32(endRecord, 12, quint32(records.size()));
    return one.left(central) + records + endRecord;
}

QByteArray LyingSizesZip(int entries, quint32 declared)
{
    ZipEntries list;
    for (int entry = 0; entry < entries; ++entry)
        list << ZipFixtureEntry {QString("e%1").arg(entry, 4, 10, QChar('0')), "x"};
    QByteArray bytes = ZipFixtureBytes(list);
    for (int at = bytes.indexOf("PK"); at >= 0 && at + 30 <= bytes.size(); at = bytes.indexOf("PK", at + 2)) {
        if (bytes.mid(at, 4) == "PK\x03\x04")
            Put32(bytes, at + 22, declared);
        else if (bytes.mid(at, 4) == "PK\x01\x02")
            Put32(bytes, at + 24, declared);
    }
    return bytes;
}
