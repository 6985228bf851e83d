// The real program, unattended and once through its window, against nginx serving the sample
// tree. Runs as root inside scripts/sandbox (see program_e2e.sh): the installations land in
// overlay layers. The test functions run in order on the same machine state.
#include "branding/Brands.h"
#include "common/NginxServer.h"
#include "common/SampleServer.h"
#include "common/TestState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {
const QString Programs = "/opt/vxrun";
const QString InstallDir = "/usr/local/bin/Solvane";
}  // namespace

class TestUnattended : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    Run Start(const QString &program, const QStringList &args, const QString &serverUrl = QString())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", serverUrl.isEmpty() ? m_server.SetupUrl() : serverUrl);
        env.remove("QT_QPA_PLATFORM");  // no display either: the program must cope by itself
        env.remove("DISPLAY");
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        process.start(program, args);
        process.closeWriteChannel();
        process.waitForFinished(180000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QStringList RequestsSince(int logged) const { return m_server.AccessLog().mid(logged); }

    static bool Requested(const QStringList &log, const QString &path)
    {
        for (const QString &line : log)
            if (line.contains("\"GET " + path + " "))
                return true;
        return false;
    }

    // What runs leave behind in the shared temporary location and beside install folders.
    static QStringList TemporaryFolders()
    {
        return QDir("/tmp").entryList({"VxSetupTemp*"}, QDir::AllEntries | QDir::Hidden)
               + QDir("/usr/local/bin").entryList({".VxSetupStage*"}, QDir::AllEntries | QDir::Hidden);
    }

    static void Copy(const QString &to)
    {
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", to));
    }

    static void WriteCfg(const QString &path, int row)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(g_brandPhrases[row].toUtf8().toHex() + "\n");
    }


    // Installs Kestrel, then makes the server unusable: "gone" gives the URL of a port nobody
    // serves, "expired" signs the tree with a manifest that has expired.
    bool InstallKestrelThenLoseTheServer(const QString &server, QString *url)
    {
        if (Start(Programs + "/setup_win_solvane", {"Kestrel"}).exitCode != 0
            || !QFileInfo(InstallDir + "/Kestrel").isExecutable())
            return false;
        *url = server == "gone" ? QString("http://127.0.0.1:%1/Setup_install/").arg(FreeLoopbackPort())
                                : m_server.SetupUrl();
        const QString fixtures = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/";
        if (server == "expired"
            && QProcess::execute(fixtures + "sign-with-openssl.sh",
                                 {m_server.TreeDir(), fixtures + "test-signing-key.pem", "5", "2026-01-02T03:04:05Z"}) != 0)
            return false;
        return QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}) == 0;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see program_e2e.sh)");
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY(QDir().mkpath("/etc/udev/rules.d"));
        QDir("/tmp/VxSetupTemp").removeRecursively();  // left by an earlier run on this machine
        Copy(Programs + "/setup_win_solvane");
    }

    void helpTouchesNothing()
    {
        const int logged = m_server.AccessLog().size();
        for (const QString flag : {"--help", "-h"}) {
            const Run run = Start(Programs + "/setup_win_solvane", {"Kestrel", flag});
            QCOMPARE(run.exitCode, 0);
            QVERIFY(run.out.startsWith("Usage:"));
            for (const QString word : {"Kestrel", "Vesper", "VXSETUP_SERVER_URL", "Exit codes"})
                QVERIFY2(run.out.contains(word), qPrintable(word));
        }
        QCOMPARE(RequestsSince(logged), QStringList());
        QVERIFY(!QFile::exists("/tmp/VxSetupTemp"));
        QVERIFY(!QFile::exists(InstallDir));
    }

    void noServerFailsWithReason()
    {
        const QString url = QString("http://127.0.0.1:%1/Setup_install/").arg(FreeLoopbackPort());
        const Run run = Start(Programs + "/setup_win_solvane", {"Kestrel"}, url);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains("Start-up failed: could not obtain the server's manifest from " + url
                                  + "Manifest.txt: connection refused"),
                 qPrintable(run.err));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    // Stopped by a signal while it waits for the server: the run cleans up after itself.
    void interruptedRunCleansUp()
    {
        QTcpServer silent;  // accepts connections, never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", QString("http://127.0.0.1:%1/").arg(silent.serverPort()));
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.start(Programs + "/setup_win_solvane", {"Kestrel"});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!TemporaryFolders().isEmpty(), 10000);
        QThread::msleep(300);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 128 + SIGTERM);
        QVERIFY(process.readAllStandardError().contains("Interrupted by signal"));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    void noBrandFailsWithReason()
    {
        Copy(Programs + "/plain/installer");
        const Run run = Start(Programs + "/plain/installer", {"Kestrel"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("no brand"), qPrintable(run.err));
    }

    void installsNamedApplications()
    {
        const Run run = Start(Programs + "/setup_win_solvane", {"Kestrel", "Vesper"});
        QCOMPARE(run.out, "Installation...\nSuccessfull ( " + InstallDir + " ).\n");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo(InstallDir + "/Kestrel").isExecutable());
        QVERIFY(QFileInfo(InstallDir + "/Vesper").isExecutable());
        QVERIFY(QFile::exists(InstallDir + "/Vesper_Data/scene.dat"));
        QVERIFY(!QFile::exists(InstallDir + "/Orbis"));
        QVERIFY(QFile::exists(InstallDir + "/Fixtures.aeb"));         // common packages
        QVERIFY(QFile::exists(InstallDir + "/Manuals/Kestrel.txt"));  // components on by default
        QVERIFY(QFile::exists("/usr/local/lib/libftd2xx.so.1.3.6"));
        QFile versions(InstallDir + "/Versions.ini");
        QVERIFY(versions.open(QIODevice::ReadOnly));
        QCOMPARE(versions.readAll(), QByteArray("Kestrel=3.2\nOrbis=\nOrbis2=\nQuill=\nNimbus=\nVesper=5.3"));
        QVERIFY2(run.err.contains("Verified: every item installed matched the server's signed manifest (serial 1)\n"),
                 qPrintable(run.err));
    }

    // The root step that writes the install log keeps the serial of the manifest it took beside
    // the receipts, per brand and channel; a server that later offers an older one, through any
    // spelling of its address, is refused before anything is touched, and so is every manifest
    // while the mark is damaged.
    void olderManifestRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("mark");  // written over the mark for the run; empty: left
        QTest::addColumn<QString>("reason");
        const QString older = "the server's manifest is older than the one already installed (serial 0 < 1)";
        QTest::newRow("the same address") << "127.0.0.1" << QByteArray() << older;
        QTest::newRow("another spelling of it") << "localhost" << QByteArray() << older;
        QTest::newRow("a damaged mark")
            << "127.0.0.1" << QByteArray("vxsetup-mark 1\nserial \n")
            << "the high-water mark /var/lib/vxsetup/solvane.stable.mark is damaged (it is not \"vxsetup-mark 1\" and "
               "its key and serial lines); no manifest is taken until an administrator repairs or removes it";
    }

    void olderManifestRefused()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, mark);
        QFETCH(QString, reason);
        QFile log("/usr/local/Solvane.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), ("Path=" + InstallDir + "\nManifest=1 " + m_server.SetupUrl()).toUtf8());
        QCOMPARE(QFileInfo(log).ownerId(), 0u);
        QFile kept("/var/lib/vxsetup/solvane.stable.mark");
        const QByteArray markOfSerial1 =
            "vxsetup-mark 1\nkey 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913 1\n";
        QVERIFY(kept.open(QIODevice::ReadWrite));
        QCOMPARE(kept.readAll(), markOfSerial1);
        QCOMPARE(QFileInfo(kept).ownerId(), 0u);
        QCOMPARE(QFileInfo(kept).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        if (!mark.isEmpty())
            QVERIFY(kept.resize(0) && kept.write(mark) == mark.size() && kept.flush());
        const QString future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        const QString script = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/sign-with-openssl.sh";
        const QString key = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/test-signing-key.pem";
        QCOMPARE(QProcess::execute(script, {m_server.TreeDir(), key, "0", future}), 0);
        QCOMPARE(QProcess::execute("chmod", {"a+r", m_server.TreeDir() + "/Manifest.txt", m_server.TreeDir() + "/Manifest.txt.sig"}), 0);
        const QString url = QString(m_server.SetupUrl()).replace("127.0.0.1", host);
        const Run run = Start(Programs + "/setup_win_solvane", {"Kestrel"}, url);
        QVERIFY(m_server.WriteTree());
        if (!mark.isEmpty())
            QVERIFY(kept.resize(0) && kept.write(markOfSerial1) == markOfSerial1.size() && kept.flush());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Start-up failed: " + reason + "\n"), qPrintable(run.err));
    }

    void installedProgramFindsItsBrandFile()
    {
        // A neutral name beside the installed brand file: only the ".cfg" can name the brand. The
        // program without keys asks for the brand file first, so its request shows the brand.
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane_nokeys", InstallDir + "/neutral"));
        const int logged = m_server.AccessLog().size();
        const Run run = Start(InstallDir + "/neutral", {"Kestrel"}, m_server.BaseUrl() + "probe/");
        QCOMPARE(run.exitCode, 2);
        QVERIFY(Requested(RequestsSince(logged), "/probe/OEM/solvane/solvane.ini"));
        QFile::remove(InstallDir + "/neutral");
    }

    // A typo must not install anything: a word that is neither an application key nor an
    // option ends the run before the server is asked, in two lines on standard error: what is
    // wrong (with the key a typo most likely means) and where the usage is.
    void unknownWordsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("key in other letter case")
            << QStringList{"kestrel"}
            << "unknown argument 'kestrel': application keys are case-sensitive; did you mean Kestrel?";
        QTest::newRow("a typo") << QStringList{"Kestrl"} << "unknown argument 'Kestrl'; did you mean Kestrel?";
        QTest::newRow("unknown name after a good one") << QStringList{"Kestrel", "Foo"} << "unknown argument 'Foo'";
        QTest::newRow("unknown option") << QStringList{"--all"} << "unknown argument '--all'";
    }

    void unknownWordsAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const int logged = m_server.AccessLog().size();
        const Run run = Start(Programs + "/setup_win_solvane", args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, error + "\nApplications: Kestrel Orbis Orbis2 Quill Nimbus Vesper; 'setup_win_solvane --help' "
                                  "shows the usage.\n");
        QCOMPARE(RequestsSince(logged), QStringList());
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    void versionTouchesNothing()
    {
        const int logged = m_server.AccessLog().size();
        const Run run = Start(Programs + "/setup_win_solvane", {"--version"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QRegularExpression("^vxsetup \\d+\\.\\d+").match(run.out).hasMatch(), qPrintable(run.out));
        QCOMPARE(RequestsSince(logged), QStringList());
    }

    void copyNamedForOemRunsAsOem()
    {
        Copy(Programs + "/setup_win_oem");
        const int logged = m_server.AccessLog().size();
        const Run run = Start(Programs + "/setup_win_oem", {"Orbis"});
        QCOMPARE(run.out, QString("Installation...\nSuccessfull ( /usr/local/bin/Oem ).\n"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(Requested(RequestsSince(logged), "/Setup_install/OEM/oem/oem.ini"));
        QVERIFY(QFile::exists("/usr/local/bin/Oem/Orbis"));
    }

    void brandFileBesideNeutralCopy()
    {
        Copy(Programs + "/neutral/installer");
        WriteCfg(Programs + "/neutral/arclight.cfg", BrandRow("arclight"));
        const int logged = m_server.AccessLog().size();
        const Run run = Start(Programs + "/neutral/installer", {"Vesper"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(Requested(RequestsSince(logged), "/Setup_install/OEM/arclight/arclight.ini"));
        QVERIFY(QFile::exists("/usr/local/bin/Arclight/Vesper"));
    }

    // This brand does not offer Kestrel: nothing is touched, and the line says what it offers.
    void applicationTheBrandDoesNotOffer()
    {
        const Run run = Start(Programs + "/neutral/installer", {"Vesper", "Kestrel"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Start-up failed: this brand does not offer Kestrel; it offers: Orbis2 Quill Nimbus Vesper"),
                 qPrintable(run.err));
        QVERIFY(!QFile::exists("/usr/local/bin/Arclight/Kestrel"));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    void interactiveDefaultInstallation()
    {
        QFile::remove(InstallDir + "/Versions.ini");
        const QString shot = qEnvironmentVariable("VX_BINARY_DIR") + "/tests/interactive-closing-page.png";
        QProcess xvfb;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.remove("QT_QPA_PLATFORM");
        xvfb.setProcessEnvironment(env);
        xvfb.setProcessChannelMode(QProcess::MergedChannels);
        xvfb.start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24",
                                qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/app/interactive_run.sh",
                                Programs + "/setup_win_solvane", shot});
        QVERIFY(xvfb.waitForFinished(240000));
        QVERIFY2(xvfb.exitCode() == 0, xvfb.readAll().constData());
        // the default installation of this brand: Kestrel and Orbis
        QFile versions(InstallDir + "/Versions.ini");
        QVERIFY(versions.open(QIODevice::ReadOnly));
        QVERIFY(versions.readAll().startsWith("Kestrel=3.2\nOrbis=1.0\n"));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    // Escape while a package downloads asks first; Yes cancels the run, which says what it did
    // not install and ends the window's run with exit code 5.
    void interactiveCancelledInstallation()
    {
        // Without receipts nothing counts as up to date: the first package is fetched, slowly.
        QVERIFY(QDir("/var/lib/vxsetup").removeRecursively());
        NginxServer slow(QFileInfo(m_server.TreeDir()).path(), "    location ~ \\.zip$ { limit_rate 64; }\n");
        QVERIFY2(slow.Start(), qPrintable(slow.ErrorText()));
        const QString out = qEnvironmentVariable("VX_BINARY_DIR") + "/tests/interactive-cancel.out";
        QProcess xvfb;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", slow.BaseUrl() + "Setup_install/");
        env.remove("QT_QPA_PLATFORM");
        xvfb.setProcessEnvironment(env);
        xvfb.setProcessChannelMode(QProcess::MergedChannels);
        xvfb.start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24",
                                qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/app/interactive_cancel.sh",
                                Programs + "/setup_win_solvane", out});
        QVERIFY(xvfb.waitForFinished(240000));
        QVERIFY2(xvfb.exitCode() == 5, xvfb.readAll().constData());
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        QVERIFY2(text.startsWith("Cancelled\n\n") && text.contains("Not installed:\nCommon.zip\n"), qPrintable(text));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    // The wizard's uninstallation without a window: the applications and the menu entries go;
    // the closing text and the report say so.
    void unattendedUninstall()
    {
        QCOMPARE(Start(Programs + "/setup_win_solvane", {"Kestrel"}).exitCode, 0);
        QVERIFY(QFileInfo(InstallDir + "/Kestrel").isExecutable());
        const QString report = "/root/vx-reports/uninstall.json";
        const Run run = Start(Programs + "/setup_win_solvane", {"--uninstall", "--quiet", "--report", report});
        QCOMPARE(run.out, QString("Uninstallation...\nSuccessfull\n"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(InstallDir + "/Kestrel"));
        QVERIFY(!QFile::exists("/usr/share/applications/kestrel.desktop"));
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value("exit_code"), QJsonValue(0));
        QCOMPARE(json.value("result"), QJsonValue("success"));
        QCOMPARE(json.value("reason"), QJsonValue(""));
        QCOMPARE(json.value("install_dir"), QJsonValue(InstallDir));
        QCOMPARE(json.value("brand"), QJsonValue("solvane"));
        // Each package the receipts listed, removed.
        const QJsonObject kestrel{{"name", "Kestrel.zip"}, {"url", ""}, {"bytes", QJsonValue()}, {"result", "removed"},
                                  {"reason", ""}, {"action", "removed"}, {"previous_version", "3.2"}};
        QVERIFY2(json.value("items").toArray().contains(kestrel), QJsonDocument(json).toJson().constData());
        for (const QJsonValue item : json.value("items").toArray())
            QCOMPARE(item.toObject().value("action"), QJsonValue("removed"));
        QCOMPARE(json.value("versions"), QJsonValue(QJsonObject()));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    // An uninstallation needs nothing from the server: gone, or serving an expired manifest, it
    // still removes what the receipts list.
    void uninstallWithoutTheServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the server is gone") << "gone" << "could not obtain the server's manifest from ";
        QTest::newRow("its manifest expired") << "expired" << "the server's manifest expired on 2026-01-02 03:04 UTC";
    }

    void uninstallWithoutTheServer()
    {
        QFETCH(QString, server);
        QFETCH(QString, failure);
        QString url;
        QVERIFY(InstallKestrelThenLoseTheServer(server, &url));
        const Run run = Start(Programs + "/setup_win_solvane", {"--uninstall", "--quiet"}, url);
        QVERIFY(m_server.WriteTree());
        QVERIFY2(run.err.contains("The server gave nothing usable (" + failure), qPrintable(run.err));
        QVERIFY2(run.err.contains("); uninstalling what the receipts list, without the menu entries the brand file "
                                  "names\n"),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString("Uninstallation...\nSuccessfull\n"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(InstallDir + "/Kestrel"));
        QCOMPARE(TemporaryFolders(), QStringList());
    }

    // The same through the window: the failed start-up's box offers the uninstallation of what
    // is installed here, and --uninstall opens the wizard on it; only Uninstall can be chosen.
    void uninstallThroughTheWindowWithoutTheServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the server is gone, through the box")
            << "gone" << "box" << "could not obtain the server's manifest from ";
        QTest::newRow("its manifest expired, --uninstall")
            << "expired" << "direct" << "the server's manifest expired on 2026-01-02 03:04 UTC";
    }

    void uninstallThroughTheWindowWithoutTheServer()
    {
        QFETCH(QString, server);
        QFETCH(QString, start);
        QFETCH(QString, failure);
        QString url;
        QVERIFY(InstallKestrelThenLoseTheServer(server, &url));
        QTemporaryDir logs;
        const QString log = logs.path() + "/run.log";
        QProcess xvfb;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", url);
        env.remove("QT_QPA_PLATFORM");
        xvfb.setProcessEnvironment(env);
        QStringList args = {"-a", "-s", "-screen 0 1280x800x24",
                            qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/app/interactive_uninstall.sh",
                            Programs + "/setup_win_solvane", log, start};
        if (start == "direct")
            args << "--uninstall";
        xvfb.start("xvfb-run", args);
        QVERIFY(xvfb.waitForFinished(240000));
        QVERIFY(m_server.WriteTree());
        const QString err = QString::fromUtf8(xvfb.readAllStandardError());
        QVERIFY2(xvfb.exitCode() == 0, qPrintable(QString::fromUtf8(xvfb.readAllStandardOutput()) + err));
        QVERIFY2(err.contains("The server gave nothing usable (" + failure), qPrintable(err));
        QVERIFY(!QFile::exists(InstallDir + "/Kestrel"));
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(logFile.readAll());
        QVERIFY2(logged.contains("Closing text: Successfull"), qPrintable(logged));
        QCOMPARE(TemporaryFolders(), QStringList());
    }
};

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
