// The receipt of a package: its text form, read back and refused, what it lists of a real tree,
// and the checks an up-to-date run and a verification make against what stands on disk.
#include "common/TreeNotation.h"
#include "install/CInstalledState.h"
#include "install/CReceipt.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// SHA-256 of "v1" and of "v2", as sha256sum prints them.
const QByteArray ShaV1 = "3bfc269594ef649228e9a74bab00f042efc91d5acc6fbee31a382e80d42388fe";
const QByteArray ShaV2 = "fb04dcb6970e4c3d1873de51fd5a50d7bb46b3383113602665c350ec40b5f990";

QString Sh(const QString &command)
{
    QProcess sh;
    sh.start("sh", {"-c", command});
    sh.waitForFinished(-1);
    return QString::fromUtf8(sh.readAllStandardOutput()).trimmed();
}
}  // namespace

class TestReceipt : public QObject
{
    Q_OBJECT

private slots:
    void composedTextReadsBack()
    {
        CReceipt receipt;
        receipt.m_package = "Kestrel.zip";
        receipt.m_source = "Lin/Kestrel.zip";
        receipt.m_sha256 = ShaV1;
        receipt.m_size = 2;
        receipt.m_etag = "\"66f1a2b3-2\"";
        receipt.m_lastModified = "Mon, 04 Jan 2027 10:00:00 GMT";
        receipt.m_version = "3.2";
        receipt.m_root = "/usr/local/bin/My Brand";
        CReceipt::Entry folder;
        folder.type = CReceipt::Entry::Folder;
        folder.mode = 0755;
        folder.path = "Manuals";
        CReceipt::Entry file;
        file.mode = 0644;
        file.path = "Manuals/Café 100%\n.txt";
        file.size = 2;
        file.mtime = 1734567890;
        file.sha256 = ShaV1;
        CReceipt::Entry link;
        link.type = CReceipt::Entry::Link;
        link.mode = 0777;
        link.path = "current app";
        link.target = "Kestrel v1";
        receipt.m_entries = {folder, file, link};
        const QByteArray text = "vxsetup-receipt 1\n"
                                "package Kestrel.zip\n"
                                "source Lin/Kestrel.zip\n"
                                "sha256 " + ShaV1 + "\n"
                                "size 2\n"
                                "etag \"66f1a2b3-2\"\n"
                                "last-modified Mon, 04 Jan 2027 10:00:00 GMT\n"
                                "version 3.2\n"
                                "root /usr/local/bin/My Brand\n"
                                "folder 755 Manuals\n"
                                "file 644 2 1734567890 " + ShaV1 + " Manuals/Café 100%25%0A.txt\n"
                                "link 777 Kestrel%20v1 current app\n";
        QCOMPARE(receipt.Compose(), text);
        CReceipt read;
        QString error;
        QVERIFY2(read.Parse(text, &error), qPrintable(error));
        QCOMPARE(read.Compose(), text);
        QCOMPARE(read.m_entries[1].path, QString("Manuals/Café 100%\n.txt"));
        QCOMPARE(read.m_entries[2].target, QString("Kestrel v1"));
        QCOMPARE(read.m_lastModified, QByteArray("Mon, 04 Jan 2027 10:00:00 GMT"));
    }

    void unreadableTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray head = "vxsetup-receipt 1\npackage K.zip\nroot /r\n";
        QTest::newRow("other format") << QByteArray("vxsetup-receipt 2\npackage K.zip\nroot /r\n")
                                      << "not a receipt of this installer (its first line is not \"vxsetup-receipt 1\")";
        QTest::newRow("no root") << QByteArray("vxsetup-receipt 1\npackage K.zip\n")
                                 << "the receipt names no package or no root folder";
        QTest::newRow("path climbs out") << head + "folder 755 a/../../etc" << "a line it cannot read: folder 755 a/../../etc";
        QTest::newRow("absolute path") << head + "folder 755 /etc" << "a line it cannot read: folder 755 /etc";
        QTest::newRow("short digest") << head + "file 644 1 1 abc x" << "a line it cannot read: file 644 1 1 abc x";
        QTest::newRow("unknown word") << head + "socket 644 x" << "a line it cannot read: socket 644 x";
        QTest::newRow("size not a number") << QByteArray("vxsetup-receipt 1\npackage K.zip\nsize x\nroot /r\n")
                                           << "line 3 has no number";
    }

    void unreadableTextIsRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        CReceipt receipt;
        QString reason;
        QVERIFY(!receipt.Parse(text, &reason));
        QCOMPARE(reason, error);
    }

    // Folders first, each before what it holds; links as links; files hashed with their mode.
    void listsARealTree()
    {
        QTemporaryDir work;
        QVERIFY(MakeTree(work.path(), {"b/v=v1", "a=v2", "b/link->v", ".hidden/"}));
        QVERIFY(QFile::setPermissions(work.path() + "/a", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               | QFile::ReadOther | QFile::ExeOther));
        QVector<CReceipt::Entry> entries;
        QString error;
        QVERIFY2(CReceipt::ListTree(work.path(), &entries, &error), qPrintable(error));
        QStringList listed;
        for (const CReceipt::Entry &entry : entries)
            listed << QString("%1 %2 %3 %4").arg(entry.path).arg(entry.mode, 0, 8).arg(QString(entry.sha256.left(8)),
                                                                                        entry.target);
        QCOMPARE(listed, (QStringList{".hidden 755  ", "a 705 fb04dcb6 ", "b 755  ", "b/link 777  v", "b/v 644 3bfc2695 "}));
    }

    void updateRetiresWhatTheNewOneLacks()
    {
        CReceipt old, newer;
        QString error;
        QVERIFY(old.Parse("vxsetup-receipt 1\npackage K.zip\nroot /r\nfolder 755 Old\nfolder 755 Old/Deep\n"
                          "file 644 1 1 " + ShaV1 + " Old/Deep/f\nfile 644 1 1 " + ShaV1 + " kept\nlink 777 t gone\n",
                          &error));
        QVERIFY(newer.Parse("vxsetup-receipt 1\npackage K.zip\nroot /r\nfile 644 1 1 " + ShaV2 + " kept\n", &error));
        QCOMPARE(old.PathsNotIn(newer), (QStringList{"Old/Deep/f", "gone", "Old/Deep", "Old"}));
        QCOMPARE(newer.RemovalOrder(), QStringList{"kept"});
    }

    // An up-to-date check trusts size and time; a verification reads every byte: one byte
    // changed with the size kept and the time put back is found only by the second.
    void changedByteIsFoundByTheDigest()
    {
        QTemporaryDir work;
        const QString root = work.path() + "/root";
        QVERIFY(MakeTree(root, {"Kestrel=v1", "Manuals/"}));
        CReceipt receipt;
        receipt.m_package = "Kestrel.zip";
        receipt.m_root = root;
        receipt.m_sha256 = ShaV1;
        receipt.m_size = 1000;
        QString error;
        QVERIFY(CReceipt::ListTree(root, &receipt.m_entries, &error));
        QVERIFY(MakeTree(work.path(), {"receipts/"}));
        QFile file(work.path() + "/receipts/Kestrel.zip.receipt");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(receipt.Compose()) > 0);
        file.close();
        CInstalledState state;
        state.SetFolder(work.path() + "/receipts");
        QCOMPARE(state.Load(), QStringList());
        QString why;
        QVERIFY2(state.UpToDate("Kestrel.zip", root, ShaV1, 1000, &why), qPrintable(why));
        QVERIFY(!state.UpToDate("Kestrel.zip", root, ShaV2, 1000, &why));
        QCOMPARE(why, QString("the server has another version"));
        QVERIFY(!state.UpToDate("Kestrel.zip", work.path() + "/elsewhere", ShaV1, 1000, &why));
        QCOMPARE(why, "installed in " + root);

        QCOMPARE(Sh("cd '" + root + "' && cp -p Kestrel ref && printf 'v2' > Kestrel && touch -r ref Kestrel && rm ref"),
                 QString());
        QVERIFY2(state.UpToDate("Kestrel.zip", root, ShaV1, 1000, &why), qPrintable(why));
        QCOMPARE(receipt.Differences(), QStringList{"Kestrel has changed"});

        QVERIFY(QDir(root + "/Manuals").removeRecursively());
        QVERIFY(!state.UpToDate("Kestrel.zip", root, ShaV1, 1000, &why));
        QCOMPARE(why, QString("Manuals is missing"));
    }
};

QTEST_GUILESS_MAIN(TestReceipt)
#include "tst_receipt.moc"
