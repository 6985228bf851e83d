// The run log's file handling: rotation at its size limit, and the places it refuses to write.
#include "install/CRunLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
}  // namespace

class TestRunLog : public QObject
{
    Q_OBJECT

private slots:
    // A log that would grow past 1 MiB moves to .1, the older ones up by one; the fifth goes.
    void fullLogMovesUp()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("logs/solvane.log");
        QVERIFY(QDir().mkpath(dir.filePath("logs")));
        QFile::setPermissions(dir.filePath("logs"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray nearlyFull(1024 * 1024 - 30, 'x');
        QVERIFY(WriteFile(log, nearlyFull));
        for (int n = 1; n <= 4; ++n)
            QVERIFY(WriteFile(log + "." + QString::number(n), "old " + QByteArray::number(n)));
        CRunLog runLog;
        QCOMPARE(runLog.Open(log, true), QString());
        runLog.Write("fits");  // 26 bytes with its time: the file stays below the limit
        QCOMPARE(Read(log).size(), nearlyFull.size() + 26);
        runLog.Write("first line of the next file");
        QVERIFY(Read(log).endsWith("  first line of the next file\n"));
        QCOMPARE(Read(log).size(), 49);
        QCOMPARE(Read(log + ".1").size(), nearlyFull.size() + 26);
        QCOMPARE(Read(log + ".2"), QByteArray("old 1"));
        QCOMPARE(Read(log + ".3"), QByteArray("old 2"));
        QCOMPARE(Read(log + ".4"), QByteArray("old 3"));
        QCOMPARE(QDir(dir.filePath("logs")).entryList(QDir::Files).size(), 5);
    }

    // Nothing is written through a link or into a folder others may change.
    void refused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("ownFolder");  // the program's own log folder, not a file the user named
        QTest::addColumn<QString>("problem");  // {dir}: the test's folder
        QTest::newRow("log is a link") << "link-log" << true << "{dir}/logs/solvane.log is a link";
        QTest::newRow("named log is a link") << "link-log" << false << "{dir}/logs/solvane.log is a link";
        QTest::newRow("folder is a link") << "link-folder" << true << "{dir}/logs is not a folder (a link is not taken)";
        QTest::newRow("folder open to others") << "open-folder" << true << "{dir}/logs may be changed by other users";
    }

    void refused()
    {
        QFETCH(QString, setup);
        QFETCH(bool, ownFolder);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        QVERIFY(WriteFile(target, "untouched"));
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        if (setup == "link-folder") {
            QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("logs")));
        } else {
            QVERIFY(QDir().mkpath(dir.filePath("logs")));
            const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
            QFile::setPermissions(dir.filePath("logs"),
                                  setup == "open-folder" ? open | QFile::WriteOther | QFile::ExeOther : open);
        }
        if (setup == "link-log")
            QVERIFY(QFile::link(target, dir.filePath("logs/solvane.log")));
        CRunLog runLog;
        QCOMPARE(runLog.Open(dir.filePath("logs/solvane.log"), ownFolder), QString(problem).replace("{dir}", dir.path()));
        QVERIFY(!runLog.IsOpen());
        runLog.Write("nothing lands anywhere");
        QCOMPARE(Read(target), QByteArray("untouched"));
        QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::Files), QStringList());
    }

    // Addresses keep their user name, never their password.
    void hidePasswords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server address") << "from http://ann:s3cret@files.example.com/Setup_install/x.ini: HTTP 404"
                                        << "from http://ann:***@files.example.com/Setup_install/x.ini: HTTP 404";
        QTest::newRow("two addresses") << "https://a:b@h1/ and socks5h://c:d@h2:1080"
                                       << "https://a:***@h1/ and socks5h://c:***@h2:1080";
        QTest::newRow("user name alone") << "http://ann@host/" << "http://ann@host/";
        QTest::newRow("colon and at sign in the path") << "http://host/a:b@c" << "http://host/a:b@c";
        QTest::newRow("empty password") << "http://ann:@host/" << "http://ann:***@host/";
    }

    void hidePasswords()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CRunLog::HidePasswords(text), shown);
    }

    // The report never follows a link either, and replaces an earlier report of the user's.
    void report()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("target"), "untouched"));
        QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("link.json")));
        QCOMPARE(CRunLog::WriteReport(dir.filePath("link.json"), "{}"), dir.filePath("link.json") + " is a link");
        QCOMPARE(Read(dir.filePath("target")), QByteArray("untouched"));
        QVERIFY(WriteFile(dir.filePath("report.json"), "an earlier, longer report"));
        QCOMPARE(CRunLog::WriteReport(dir.filePath("report.json"), "{}\n"), QString());
        QCOMPARE(Read(dir.filePath("report.json")), QByteArray("{}\n"));
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
