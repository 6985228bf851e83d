// The run log and the run report of the real program (the Windows flow on its stand-in system,
// unattended, no root needed) against nginx serving the sample tree with one package missing.
#include "common/SampleServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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

    // joined: standard error goes with standard output (2>&1) into out.
    Run Start(const QStringList &args, const QString &serverUrl, bool joined = false)
    {
        QDir(m_work.filePath("root")).removeRecursively();
        QDir().mkpath(m_work.filePath("root"));
        QProcess process;
        if (joined)
            process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", serverUrl);
        env.remove("XDG_RUNTIME_DIR");  // as under sudo: the toolkit warns of it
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

    // The report read back, its start and length checked against the test's own clock and
    // taken out: what remains is compared as written.
    static QJsonObject ReportWithoutTimes(const QString &path, const QDateTime &before, qint64 elapsedMs)
    {
        QJsonObject json = QJsonDocument::fromJson(Read(path)).object();
        const QString started = json.take("started").toString();
        const QDateTime start = QDateTime::fromString(started, Qt::ISODate);
        const double duration = json.take("duration_s").toDouble(-1);
        if (!QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(started).hasMatch()
            || start < before.addSecs(-1) || start > QDateTime::currentDateTimeUtc() || duration < 0
            || duration * 1000 > elapsedMs + 1000)
            json.insert("times", "wrong: " + started + ", " + QString::number(duration));
        return json;
    }

    QString RootTree() const
    {
        QStringList found;
        QDirIterator it(m_work.filePath("root"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(m_work.filePath("root").size());
        return found.join(' ');
    }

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
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QElapsedTimer clock;
        clock.start();
        const Run run = Start({"Kestrel", "Nimbus", "--report", report}, m_server.SetupUrl());
        QCOMPARE(run.exitCode, 4);
        const QString url = m_server.SetupUrl();
        const QJsonObject json = ReportWithoutTimes(report, before, clock.elapsed());
        QCOMPARE(json.value("times").toString(), QString());
        QCOMPARE(json.value("exit_code").toInt(), 4);
        QCOMPARE(json.value("result").toString(), QString("incomplete"));
        QCOMPARE(json.value("reason").toString(), QString("not installed: Kestrel.zip, Drivers/usb dmx drivers.exe"));
        QCOMPARE(json.value("server").toString(), url);
        QCOMPARE(json.value("brand").toString(), QString("solvane"));
        QCOMPARE(json.value("manifest_serial"), QJsonValue(1));
        QCOMPARE(json.value("verified"), QJsonValue(true));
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
        const QJsonObject json = ReportWithoutTimes(report, QDateTime::currentDateTimeUtc().addSecs(-120), 120000);
        QCOMPARE(json, QJsonObject({{"exit_code", 2},
                                    {"result", "startup-failed"},
                                    {"reason", "could not obtain the server's manifest from "
                                               "http://ann:***@127.0.0.1:9/Setup_install/Manifest.txt: connection refused"},
                                    {"server", "http://ann:***@127.0.0.1:9/Setup_install/"},
                                    {"brand", "solvane"},
                                    {"manifest_serial", QJsonValue()},
                                    {"verified", false},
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
        QCOMPARE(ReportWithoutTimes(report, QDateTime::currentDateTimeUtc().addSecs(-60), 60000),
                 QJsonObject({{"exit_code", 143},
                              {"result", "interrupted"},
                              {"reason", "interrupted by signal 15"},
                              {"server", QString("http://127.0.0.1:%1/").arg(silent.serverPort())},
                              {"brand", "solvane"},
                              {"manifest_serial", QJsonValue()},
                              {"verified", false},
                              {"install_dir", "C:/Solvane"},
                              {"items", QJsonArray()},
                              {"versions", QJsonObject()}}));
        QVERIFY(LogLines(m_work.filePath("root/C/ProgramData/vxsetup/solvane.log"))
                    .contains("Run ended: exit code 143 (interrupted)"));
    }

    // A refused command line still leaves its report, in a folder made for it (0755, two levels
    // missing); nothing is known of the brand or the install folder yet.
    void refusedWordReportedInNewFolder()
    {
        const QString report = m_work.filePath("made/for/it/report.json");
        const Run run = Start({"Kestrl", "--report", report}, "http://127.0.0.1:9/Setup_install/");
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        for (const QString folder : {"made", "made/for", "made/for/it"})
            QCOMPARE(QFileInfo(m_work.filePath(folder)).permissions(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                         | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QCOMPARE(ReportWithoutTimes(report, QDateTime::currentDateTimeUtc().addSecs(-60), 60000),
                 QJsonObject({{"exit_code", 2},
                              {"result", "startup-failed"},
                              {"reason", "unknown argument 'Kestrl'; did you mean Kestrel?"},
                              {"server", "http://127.0.0.1:9/Setup_install/"},
                              {"brand", ""},
                              {"manifest_serial", QJsonValue()},
                              {"verified", false},
                              {"install_dir", ""},
                              {"items", QJsonArray()},
                              {"versions", QJsonObject()}}));
    }

    // A log whose folder cannot be made stops the run before anything is fetched or installed,
    // in one line; the report, whose folder is fine, says why.
    void folderThatCannotBeMade()
    {
        QFile blocker(m_work.filePath("plain-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString report = m_work.filePath("blocked.json");
        const int logged = m_server.AccessLog().size();
        const Run run = Start({"Kestrel", "--log", m_work.filePath("plain-file/logs/run.log"), "--report", report},
                              m_server.SetupUrl());
        const QString line = "Cannot make the folder " + m_work.filePath("plain-file/logs") + " for --log: "
                             + m_work.filePath("plain-file") + " is not a folder";
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, line + "\n");
        QCOMPARE(run.out, QString());
        QCOMPARE(m_server.AccessLog().mid(logged), QStringList());
        QCOMPARE(RootTree(), QString());
        const QJsonObject json = ReportWithoutTimes(report, QDateTime::currentDateTimeUtc().addSecs(-60), 60000);
        QCOMPARE(json.value("result").toString(), QString("startup-failed"));
        QCOMPARE(json.value("reason").toString(), line);
    }

    // --server beats VXSETUP_SERVER_URL (here a dead port) and gets its "/". With standard error
    // joined to standard output every line ends with a line break, and the toolkit's warning
    // about the missing runtime folder is in the log only.
    void serverOptionAndJoinedStreams()
    {
        const QString report = m_work.filePath("server.json");
        const QString log = m_work.filePath("server.log");
        QString url = m_server.SetupUrl();
        url.chop(1);
        const Run run = Start({"--server", url, "Nimbus", "--report", report, "--log", log},
                              "http://127.0.0.1:9/Setup_install/", true);
        // The stand-in's registry steps write debug lines between them.
        QVERIFY2(run.out.startsWith("Installation...\n"), qPrintable(run.out));
        QVERIFY2(run.out.contains("\nVerified: every item installed matched the server's signed manifest (serial 1)\n"),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains("\nSuccessfull ( C:/Solvane ).\n") && run.out.endsWith("\n"), qPrintable(run.out));
        QVERIFY2(!run.out.contains("QStandardPaths"), qPrintable(run.out));
        QCOMPARE(run.exitCode, 4);  // the stand-in's driver installer is unsigned
        QCOMPARE(QJsonDocument::fromJson(Read(report)).object().value("server").toString(), url + "/");
        QVERIFY2(LogLines(log).contains("Start-up: brand file and versions from " + url + "/ (no proxy)"), Read(log).constData());
        QVERIFY2(Read(log).contains("Toolkit: QStandardPaths: XDG_RUNTIME_DIR not set"), Read(log).constData());
    }
};

QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_runrecords.moc"
