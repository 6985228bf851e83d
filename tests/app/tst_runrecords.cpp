// The run log and the run report of the real program (the Windows flow on its stand-in system,
// unattended, no root needed) against nginx serving the sample tree with one package missing.
#include "common/SampleServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestRunRecords : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QTemporaryDir m_work;

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    Run Start(const QStringList &args, const QString &serverUrl)
    {
        QDir(m_work.filePath("root")).removeRecursively();
        QDir().mkpath(m_work.filePath("root"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", serverUrl);
        env.insert("VXSETUP_PLATFORM", "windows");
        env.insert("VXSETUP_WINDOWS_ROOT", m_work.filePath("root"));
        env.insert("TMPDIR", m_work.filePath("tmp"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_work.filePath("cwd"));
        process.start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", args);
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // The log's lines without their times.
    static QStringList LogLines(const QString &path)
    {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(Read(path)).split('\n', Qt::SkipEmptyParts))
            lines << line.mid(QString("2026-12-16 13:45:01  ").size());
        return lines;
    }

    qint64 ServedSize(const QString &path) const { return QFileInfo(m_server.TreeDir() + "/" + path).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY(QFile::remove(m_server.TreeDir() + "/Win/Kestrel.zip"));
        QVERIFY(QDir().mkpath(m_work.filePath("tmp")) && QDir().mkpath(m_work.filePath("cwd")));
    }

    // Kestrel's package is not on the server: the report says so item by item, the log too.
    void runWithOneMissingPackage()
    {
        const QString report = m_work.filePath("report.json");
        const Run run = Start({"Kestrel", "Nimbus", "--report", report}, m_server.SetupUrl());
        QCOMPARE(run.exitCode, 4);
        const QString url = m_server.SetupUrl();
        const QJsonObject json = QJsonDocument::fromJson(Read(report)).object();
        QCOMPARE(json.value("exit_code").toInt(), 4);
        QCOMPARE(json.value("result").toString(), QString("incomplete"));
        QCOMPARE(json.value("install_dir").toString(), QString("C:/Solvane"));
        QCOMPARE(json.value("versions").toObject(), QJsonObject({{"Nimbus", "2.0"}}));
        const QStringList names = {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Manuals.zip",
                                   "Profiles.zip", "Qt.zip", "Misc.zip", "Kestrel.zip", "Nimbus.zip",
                                   "CorvinTool.zip", "Setup.zip", "Drivers.zip"};
        const QStringList paths = {"Common.zip", "Firmwares.zip", "Firmwares.ini", "OEM/solvane/solvane.cfg",
                                   "Manuals.zip", "Profiles.zip", "Win/Qt.zip", "Win/Misc.zip", "Win/Kestrel.zip",
                                   "Win/Nimbus.zip", "Win/CorvinTool.zip", "Win/Setup.zip", "Win/Drivers.zip"};
        const QJsonArray items = json.value("items").toArray();
        QCOMPARE(items.size(), names.size());
        for (int i = 0; i < items.size(); ++i) {
            const QJsonObject item = items[i].toObject();
            const bool missing = names[i] == "Kestrel.zip";
            QCOMPARE(item.value("name").toString(), names[i]);
            QCOMPARE(item.value("url").toString(), url + paths[i]);
            QCOMPARE(item.value("result").toString(), QString(missing ? "missing" : "installed"));
            QCOMPARE(item.value("reason").toString(), QString(missing ? "HTTP 404" : ""));
            if (missing)
                QVERIFY(item.value("bytes").isNull());
            else
                QCOMPARE(qint64(item.value("bytes").toDouble()), ServedSize(paths[i]));
        }
        // Without --log the log goes to the machine's program data.
        const QStringList log = LogLines(m_work.filePath("root/C/ProgramData/vxsetup/solvane.log"));
        for (const QString &line : QStringList{
                 "vxsetup 1.0 started (brand solvane)",
              "Start-up: brand file and versions from " + url + " (no proxy)",
              QString("Installation into C:/Solvane (unattended): Kestrel, Nimbus, device configuration tool, "
                      "manuals, profiles, drivers"),
              "Problem: Kestrel.zip: HTTP 404",
              "Item Kestrel.zip (" + url + "Win/Kestrel.zip): missing: HTTP 404",
              QString("Item Nimbus.zip (%1Win/Nimbus.zip, %2 bytes): installed").arg(url).arg(ServedSize("Win/Nimbus.zip")),
              "RegSet( SOFTWARE\\Classes\\Solvane ): set to \"C:/Solvane\"",
              QString("Closing text: Successfull ( C:/Solvane )."),
              "Run ended: exit code 4 (incomplete)"})
            QVERIFY2(log.contains(line), qPrintable(line + "\nnot in:\n" + log.join('\n')));
        // the missing list follows the closing text
        const int closing = log.indexOf("Closing text: Successfull ( C:/Solvane ).");
        QVERIFY(log.mid(closing).contains("WARNING - Missing files :"));
        QVERIFY(log.mid(closing).contains("Kestrel.zip"));
    }

    // A start-up that fails still leaves its report and its log line; --log chooses the file. The
    // password in the server's address is shown nowhere.
    void startupFailure()
    {
        const QString report = m_work.filePath("startup.json");
        const QString log = m_work.filePath("chosen/run.log");
        QVERIFY(QDir().mkpath(m_work.filePath("chosen")));
        const Run run = Start({"Kestrel", "--report=" + report, "--log", log}, "http://ann:s3cret@127.0.0.1:9/Setup_install/");
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Start-up failed: could not obtain the server's manifest from "
                                  "http://ann:***@127.0.0.1:9/Setup_install/Manifest.txt: connection refused\n"),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains("s3cret") && !Read(log).contains("s3cret") && !Read(report).contains("s3cret"));
        const QJsonObject json = QJsonDocument::fromJson(Read(report)).object();
        QCOMPARE(json, QJsonObject({{"exit_code", 2},
                                    {"result", "startup-failed"},
                                    {"install_dir", "C:/Solvane"},
                                    {"items", QJsonArray()},
                                    {"versions", QJsonObject()}}));
        QVERIFY2(LogLines(log).contains("Start-up failed: could not obtain the server's manifest from "
                                        "http://ann:***@127.0.0.1:9/Setup_install/Manifest.txt: connection refused"),
                 Read(log).constData());
        QVERIFY(LogLines(log).contains("Run ended: exit code 2 (startup-failed)"));
        QVERIFY(!QFile::exists(m_work.filePath("root/C/ProgramData/vxsetup/solvane.log")));
    }

    // Stopped by a signal while it waits for the server: the report and the log still say so.
    void interruptedRun()
    {
        QTcpServer silent;  // accepts connections, never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString report = m_work.filePath("interrupted.json");
        QDir(m_work.filePath("root")).removeRecursively();
        QVERIFY(QDir().mkpath(m_work.filePath("root")));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", QString("http://127.0.0.1:%1/").arg(silent.serverPort()));
        env.insert("VXSETUP_PLATFORM", "windows");
        env.insert("VXSETUP_WINDOWS_ROOT", m_work.filePath("root"));
        env.insert("TMPDIR", m_work.filePath("tmp"));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", {"Kestrel", "--report", report});
        QVERIFY(silent.waitForNewConnection(30000));  // the start-up is under way
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 143);
        QCOMPARE(QJsonDocument::fromJson(Read(report)).object(),
                 QJsonObject({{"exit_code", 143},
                              {"result", "interrupted"},
                              {"install_dir", "C:/Solvane"},
                              {"items", QJsonArray()},
                              {"versions", QJsonObject()}}));
        QVERIFY(LogLines(m_work.filePath("root/C/ProgramData/vxsetup/solvane.log"))
                    .contains("Run ended: exit code 143 (interrupted)"));
    }
};

QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_runrecords.moc"
