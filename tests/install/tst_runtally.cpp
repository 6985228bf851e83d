#include "install/CRunTally.h"

#include <QtTest>

// The run's part done that the one progress bar shows: bytes downloaded, and each archive's
// bytes once more when it is unpacked.
class TestRunTally : public QObject
{
    Q_OBJECT

private slots:
    void percent_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");  // -1: unknown
        QTest::addColumn<QList<bool>>("archives");
        QTest::addColumn<int>("ended");     // items whose transfer ended
        QTest::addColumn<int>("unpacked");  // of them, the first ones unpacked
        QTest::addColumn<qint64>("received");  // of the item after the ended ones
        QTest::addColumn<int>("expected");
        const QList<qint64> sizes = {100, 300};
        const QList<bool> firstIsArchive = {true, false};
        QTest::newRow("nothing yet") << sizes << firstIsArchive << 0 << 0 << qint64(0) << 0;
        QTest::newRow("half the archive downloaded") << sizes << firstIsArchive << 0 << 0 << qint64(50) << 10;
        QTest::newRow("archive downloaded, not unpacked") << sizes << firstIsArchive << 1 << 0 << qint64(0) << 20;
        QTest::newRow("archive unpacked") << sizes << firstIsArchive << 1 << 1 << qint64(0) << 40;
        QTest::newRow("half the plain file") << sizes << firstIsArchive << 1 << 1 << qint64(150) << 70;
        QTest::newRow("all done") << sizes << firstIsArchive << 2 << 1 << qint64(0) << 100;
        QTest::newRow("a size unknown: by items") << QList<qint64>{-1, 300} << firstIsArchive << 1 << 0 << qint64(0) << 33;
        QTest::newRow("a size unknown, unpacked") << QList<qint64>{-1, 300} << firstIsArchive << 1 << 1 << qint64(0) << 66;
        const qint64 huge = Q_INT64_C(4611686018427387904);  // 2^62: the sums exceed qint64
        QTest::newRow("sizes near the limit") << QList<qint64>{huge, huge, huge} << QList<bool>{true, true, true} << 3 << 0
                                              << qint64(0) << 50;
        QTest::newRow("empty items") << QList<qint64>{0, 0} << QList<bool>{false, false} << 1 << 0 << qint64(0) << 100;
    }

    void percent()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<bool>, archives);
        QFETCH(int, ended);
        QFETCH(int, unpacked);
        QFETCH(qint64, received);
        QFETCH(int, expected);
        CRunTally tally;
        QCOMPARE(tally.Percent(), -1);  // no run yet
        tally.Start(sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            tally.SetSize(i, sizes[i]);
            if (archives[i])
                tally.SetArchive(i);
        }
        for (int i = 0; i < ended; ++i) {
            tally.BeginItem(i);
            tally.EndItem();
            if (i < unpacked)
                tally.EndUnpack(i);
        }
        if (ended < sizes.size()) {
            tally.BeginItem(ended);
            tally.SetReceived(received);
        }
        QCOMPARE(tally.Percent(), expected);
    }
};

QTEST_APPLESS_MAIN(TestRunTally)
#include "tst_runtally.moc"
