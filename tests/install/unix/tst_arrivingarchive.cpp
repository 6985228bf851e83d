#include "common/FaultServer.h"
#include "common/ZipFixture.h"
#include "download/CDownloadManager.h"
#include "install/CZipHelper.h"
#include "install/unix/CArrivingArchive.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

// A package is unpacked while it arrives: the downloader's partial file feeds the unpack ahead,
// wired as the Unix installers wire it.
class TestArrivingArchive : public QObject
{
    Q_OBJECT

private slots:
    // The server sends the first half of a package and waits: its first entries are unpacked
    // by then. Once the rest has come, the unpack after the transfer keeps them and adds the
    // rest; the tree is the package's.
    void unpacksWhileThePackageArrives()
    {
        QByteArray noise(2 << 20, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        const QByteArray package = ZipFixtureBytes({{"first.txt", "first entry\n"},
                                                    {"docs/second.txt", "second entry\n"},
                                                    {"payload.bin", noise},
                                                    {"last.txt", "after the payload\n"}});
        QVERIFY(!package.isEmpty());
        FaultServer faults;
        faults.m_heldFiles["pkg.zip"] = package;
        QTemporaryDir work;
        const QString folder = work.path() + "/unpacked";
        QVERIFY(QDir().mkpath(work.path() + "/download") && QDir().mkpath(folder));

        CDownloadManager downloader;
        downloader.m_targetDir = work.path() + "/download/";
        downloader.m_file = faults.BaseUrl() + "half/pkg.zip";
        std::unique_ptr<CArrivingArchive> arriving;
        connect(&downloader, &CDownloadManager::partialWritten, this, [&](qint64 bytesOnDisk) {
            if (!arriving)
                arriving = std::make_unique<CArrivingArchive>(dup(downloader.PartialFileHandle()), "pkg.zip", folder,
                                                              nullptr);
            arriving->Offer(bytesOnDisk);
        });
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        downloader.execute();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/docs/second.txt"), 20000);
        QVERIFY(finished.isEmpty() && !downloader.m_ready);  // the rest is still held back
        QVERIFY(!QFile::exists(folder + "/last.txt"));

        faults.Release();
        QVERIFY(finished.wait(20000));
        QVERIFY2(downloader.m_success, qPrintable(downloader.m_errorText));
        const CZipAhead ahead = arriving->Finish(QFileInfo(downloader.m_file).size());
        QStringList names;
        for (const CZipAheadEntry &entry : ahead.entries)
            names << entry.name;
        QCOMPARE(names, (QStringList{"first.txt", "docs/second.txt", "payload.bin", "last.txt"}));
        QString error;
        QVERIFY2(CZipHelper().ExtractArchive(downloader.m_file, folder, CZipHelper::UnixTree, &error, &ahead),
                 qPrintable(error));
        QFile payload(folder + "/payload.bin");
        QVERIFY(payload.open(QIODevice::ReadOnly));
        QVERIFY(payload.readAll() == noise);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"docs", "first.txt", "last.txt", "payload.bin"}));
    }

    // Dropped while it waits for bytes that do not come (a transfer that failed or starts
    // afresh), the unpack ahead ends at once.
    void abortEndsTheWait()
    {
        QTemporaryDir work;
        QFile partial(work.path() + "/partial");
        QVERIFY(partial.open(QIODevice::ReadWrite));
        const QByteArray package = ZipFixtureBytes({{"a.txt", QByteArray(100000, 'a')}});
        QVERIFY(partial.write(package.left(package.size() / 2)) == package.size() / 2 && partial.flush());
        const QString folder = work.path() + "/unpacked";
        QVERIFY(QDir().mkpath(folder));
        CArrivingArchive arriving(dup(partial.handle()), "pkg.zip", folder, nullptr);
        arriving.Offer(package.size() / 2);
        arriving.Abort();
        QVERIFY(!QFile::exists(folder + "/a.txt"));  // its data never all came: nothing of it stays
    }
};

QTEST_GUILESS_MAIN(TestArrivingArchive)
#include "tst_arrivingarchive.moc"
