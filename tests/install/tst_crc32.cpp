#include "install/Crc32.h"

#include <QtTest>

namespace {

// Bytes that differ from one place to the next, so a piece folded at the wrong place shows.
QByteArray Pattern(int size, int seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) & 0xff);
    return bytes;
}

}  // namespace

// The values were computed apart from this code, by another implementation of the same CRC.
class TestCrc32 : public QObject
{
    Q_OBJECT

private slots:
    void crcOfPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");  // where in the buffer the data starts (its alignment)
        QTest::addColumn<QList<int>>("cuts");  // where the data is cut into pieces
        QTest::addColumn<quint32>("expected");
        QTest::newRow("the standard check string") << QByteArray("123456789") << 0 << QList<int>() << 0xcbf43926u;
        QTest::newRow("nothing") << QByteArray() << 0 << QList<int>() << 0x00000000u;
        QTest::newRow("one byte") << Pattern(1) << 0 << QList<int>() << 0x4c667a2eu;
        QTest::newRow("15 bytes") << Pattern(15) << 0 << QList<int>() << 0xa4762116u;
        QTest::newRow("16 bytes") << Pattern(16) << 0 << QList<int>() << 0xea7e5b68u;
        QTest::newRow("63 bytes: one short of a folding step") << Pattern(63) << 0 << QList<int>() << 0x337301c0u;
        QTest::newRow("64 bytes: one folding step") << Pattern(64) << 0 << QList<int>() << 0x38e4dbb5u;
        QTest::newRow("65 bytes") << Pattern(65) << 0 << QList<int>() << 0x6c311b46u;
        QTest::newRow("127 bytes") << Pattern(127) << 0 << QList<int>() << 0x8276c596u;
        QTest::newRow("128 bytes") << Pattern(128) << 0 << QList<int>() << 0xcc816b20u;
        QTest::newRow("4099 bytes") << Pattern(4099) << 0 << QList<int>() << 0xdfade85au;
        QTest::newRow("1 MiB") << Pattern(1 << 20) << 0 << QList<int>() << 0xcc7a0791u;
        QTest::newRow("1000 bytes in two halves") << Pattern(1000) << 0 << QList<int> {500} << 0x1ed57bb9u;
        QTest::newRow("1000 bytes cut off the 16-byte grid")
            << Pattern(1000) << 0 << QList<int> {3, 67, 700, 999} << 0x1ed57bb9u;
        QTest::newRow("100000 bytes from an odd address") << Pattern(100003) << 3 << QList<int>() << 0x360271e9u;
    }

    void crcOfPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(QList<int>, cuts);
        QFETCH(quint32, expected);
        quint32 crc = 0;
        int at = offset;
        for (const int cut : cuts + QList<int> {bytes.size() - offset}) {
            crc = Crc32(crc, bytes.constData() + at, offset + cut - at);
            at = offset + cut;
        }
        QCOMPARE(QString::number(crc, 16), QString::number(expected, 16));
    }
};

QTEST_APPLESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
