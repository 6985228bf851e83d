// Updates with the real program against nginx serving the signed sample tree, as root inside
// scripts/sandbox (see program_e2e.sh): an unchanged installation fetches no package, a changed
// package is the only one fetched, a package that fails keeps the installed version whole, and
// a user's files in the install folder survive updates and the uninstallation. The test
// functions run in order on the same machine state.
#include "common/SampleServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {
const QString Program = "/opt/vxupdate/setup_win_solvane";
const QString UnsignedProgram = "/opt/vxupdate/unsigned/setup_win_solvane";  // a build without trust keys
const QString InstallDir = "/usr/local/bin/Solvane";
const QString Receipts = "/var/lib/vxsetup/solvane";
// Named so that the cleanup patterns of installations without receipts would have taken them.
const QStringList UserFiles = {"notes.txt", "my.ini", "Manuals/camera.pdf", "Tools/mytool"};
const QString Succeeded = "Installation...\nSuccessfull ( /usr/local/bin/Solvane ).\n";
const QString AllReceipts = "Common.zip.receipt\nFirmwares.ini.receipt\nFirmwares.zip.receipt\nKestrel.ico.receipt\n"
                            "Kestrel.zip.receipt\nManuals.zip.receipt\nProfiles.zip.receipt\nQt.zip.receipt\n"
                            "Setup.zip.receipt\nVesper.zip.receipt\nVesper_Data.zip.receipt\nsolvane.cfg.receipt";
}  // namespace

class TestUpdate : public QObject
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

    Run Start(const QStringList &args, const QString &program = Program)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        process.start(program, args);
        process.closeWriteChannel();
        process.waitForFinished(180000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The packages (ZIP files) sent (status 200), or answered with another status, since the
    // log had `logged` lines.
    QStringList PackagesFetchedSince(int logged, const QString &status = "200") const
    {
        QStringList fetched;
        for (const QString &line : m_server.AccessLog().mid(logged)) {
            const int get = line.indexOf("\"GET /Setup_install/");
            const QString path = get < 0 ? QString() : line.mid(get + 20).section(' ', 0, 0);
            if (path.endsWith(".zip") && line.section('"', 2, 2).section(' ', 1, 1) == status)
                fetched << path;
        }
        return fetched;
    }

    static QString Sh(const QString &command)
    {
        QProcess sh;
        sh.start("sh", {"-c", command});
        sh.waitForFinished(60000);
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError()).trimmed();
    }

    // Kestrel as an update would bring it: one file more, signed.
    void ChangeKestrel()
    {
        QCOMPARE(Sh("cd " + m_server.TreeDir() + "/Lin && printf 'new in this build\\n' > Changelog.txt && "
                    "zip -q Kestrel.zip Changelog.txt && rm Changelog.txt && chmod a+r Kestrel.zip"),
                 QString());
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
    }

    void RestoreTree()
    {
        QVERIFY(m_server.WriteTree());
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
    }

    static void VerifyKestrelWorks()
    {
        QCOMPARE(Sh("/usr/bin/Kestrel.sh"), "Kestrel stand-in running from " + InstallDir);
        QVERIFY(QFile::exists("/usr/share/applications/kestrel.desktop"));
    }

    static void VerifyUserFiles()
    {
        for (const QString &file : UserFiles) {
            QFile user(InstallDir + "/" + file);
            QVERIFY2(user.open(QIODevice::ReadOnly) && user.readAll() == "mine\n", qPrintable(file));
        }
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see program_e2e.sh)");
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY(QDir().mkpath("/etc/udev/rules.d") && QDir().mkpath("/opt/vxupdate/unsigned"));
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", Program));
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane_nokeys", UnsignedProgram));
    }

    void firstInstallationWritesReceipts()
    {
        const Run run = Start({"Kestrel", "Vesper"});
        QCOMPARE(run.out, Succeeded);
        QCOMPARE(run.exitCode, 0);
        VerifyKestrelWorks();
        QFile receipt(Receipts + "/Kestrel.zip.receipt");
        QVERIFY(receipt.open(QIODevice::ReadOnly));
        const QByteArray text = receipt.readAll();
        QVERIFY2(text.startsWith("vxsetup-receipt 1\npackage Kestrel.zip\nsource Lin/Kestrel.zip\nsha256 "), text.constData());
        QVERIFY2(text.contains("\nversion 3.2\nroot /usr/local/bin/Solvane\n"), text.constData());
        QCOMPARE(Sh("stat -c '%a %U' " + Receipts + " " + receipt.fileName()), QString("755 root\n644 root"));
        QCOMPARE(Sh("ls " + Receipts), AllReceipts);
    }

    // An installation an installer without receipts made (the marker, our files, no receipts)
    // is cleaned once by the old names and patterns, and gets its receipts.
    void installationWithoutReceiptsGetsThem()
    {
        QCOMPARE(Sh("rm -r " + Receipts + " && printf 'old\\n' > " + InstallDir + "/ReadMe-2019.txt"), QString());
        const Run run = Start({"Kestrel", "Vesper"});
        QCOMPARE(run.out, Succeeded);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(InstallDir + "/ReadMe-2019.txt"));
        QCOMPARE(Sh("ls " + Receipts), AllReceipts);
        VerifyKestrelWorks();
        for (const QString &file : UserFiles) {
            QVERIFY(QDir().mkpath(QFileInfo(InstallDir + "/" + file).path()));
            QFile user(InstallDir + "/" + file);
            QVERIFY(user.open(QIODevice::WriteOnly) && user.write("mine\n") == 5);
        }
    }

    void unchangedInstallationFetchesNoPackage()
    {
        const int logged = m_server.AccessLog().size();
        const Run run = Start({"Kestrel", "Vesper"});
        QCOMPARE(run.out, Succeeded);
        QCOMPARE(run.exitCode, 0);
        for (const QString line : {"Kestrel 3.2: up to date\n", "Vesper 5.3: up to date\n", "Common: up to date\n",
                                   "Qt: up to date\n"})
            QVERIFY2(run.err.contains(line), qPrintable(run.err));
        // The drivers have no receipt: their script installs them each time.
        QCOMPARE(PackagesFetchedSince(logged), QStringList{"Lin/Drivers.zip"});
        VerifyKestrelWorks();
        VerifyUserFiles();
    }

    void changedPackageIsTheOnlyOneFetched()
    {
        ChangeKestrel();
        const int logged = m_server.AccessLog().size();
        const Run run = Start({"Kestrel", "Vesper"});
        QCOMPARE(run.out, Succeeded);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(PackagesFetchedSince(logged), (QStringList{"Lin/Kestrel.zip", "Lin/Drivers.zip"}));
        QVERIFY(QFile::exists(InstallDir + "/Changelog.txt"));
        VerifyKestrelWorks();
        VerifyUserFiles();
        // Back to the package before: what only the newer one held is retired.
        RestoreTree();
        QCOMPARE(Start({"Kestrel", "Vesper"}).exitCode, 0);
        QVERIFY(!QFile::exists(InstallDir + "/Changelog.txt"));
        VerifyKestrelWorks();
        VerifyUserFiles();
    }

    // An up-to-date check trusts sizes and times; --verify reads every byte: one changed with
    // the size kept and the time put back is found, and nothing is changed. --repair fetches
    // the package that placed it (and the drivers, which are installed each time), no other.
    void verifyFindsOneChangedByteAndRepairFetchesItsPackage()
    {
        const QString kestrel = InstallDir + "/Kestrel";
        QCOMPARE(Sh("cp -p " + kestrel + " /tmp/vxref && printf 'X' | dd of=" + kestrel
                    + " bs=1 seek=12 conv=notrunc 2>/dev/null && touch -r /tmp/vxref " + kestrel + " && rm /tmp/vxref"),
                 QString());
        const QString changed = Sh("sha256sum " + kestrel);
        const Run rerun = Start({"Kestrel", "Vesper"});
        QVERIFY2(rerun.err.contains("Kestrel 3.2: up to date\n"), qPrintable(rerun.err));
        const Run verified = Start({"--verify"});
        QCOMPARE(verified.out, QString("Kestrel.zip: Kestrel has changed\n"
                                       "1 installed files differ from their receipts; --repair fetches their packages again\n"));
        QCOMPARE(verified.exitCode, 4);
        QCOMPARE(Sh("sha256sum " + kestrel), changed);
        const int logged = m_server.AccessLog().size();
        const Run repaired = Start({"--repair"});
        QCOMPARE(repaired.out, Succeeded);
        QCOMPARE(repaired.exitCode, 0);
        QCOMPARE(PackagesFetchedSince(logged), (QStringList{"Lin/Kestrel.zip", "Lin/Drivers.zip"}));
        VerifyKestrelWorks();
        VerifyUserFiles();
        const Run intact = Start({"--verify"});
        QCOMPARE(intact.out, QString("Verified: every installed file matches its receipt\n"));
        QCOMPARE(intact.exitCode, 0);
    }

    void failedUpdateKeepsTheInstalledVersion_data()
    {
        QTest::addColumn<QString>("damage");  // done to the changed, signed Kestrel.zip
        QTest::addColumn<QString>("reason");
        QTest::newRow("the server lost it") << "rm Kestrel.zip" << "HTTP 404";
        QTest::newRow("cut in half and signed so")
            << "head -c $(($(stat -c %s Kestrel.zip) / 2)) Kestrel.zip > half && mv half Kestrel.zip && chmod a+r Kestrel.zip"
            << "not a ZIP file";
        QTest::newRow("changed after signing")
            << "printf 'X' | dd of=Kestrel.zip bs=1 seek=100 conv=notrunc 2>/dev/null"
            << "its SHA-256 differs from the server's manifest";
    }

    void failedUpdateKeepsTheInstalledVersion()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        ChangeKestrel();
        QCOMPARE(Sh("cd " + m_server.TreeDir() + "/Lin && " + damage), QString());
        if (QByteArray(QTest::currentDataTag()).contains("signed so"))
            QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const QString reportFile = "/tmp/vxupdate-report.json";
        const Run run = Start({"--report", reportFile, "Kestrel", "Vesper"});
        QCOMPARE(run.exitCode, 4);
        const QString kept = "Kestrel: the installed version 3.2 was kept (Kestrel.zip: " + reason + ")";
        QVERIFY2(run.err.contains(kept + "\n"), qPrintable(run.err));
        QVERIFY2(Sh("cat /var/log/vxsetup/solvane.log").contains("Problem: " + kept + "\n"), "the run log");
        QFile report(reportFile);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QJsonObject outcome = QJsonDocument::fromJson(report.readAll()).object();
        report.remove();
        QCOMPARE(outcome.value("reason").toString(), "not installed: Kestrel.zip; " + kept);
        QStringList actions;
        for (const QJsonValue item : outcome.value("items").toArray())
            if (item.toObject().value("name") == "Kestrel.zip")
                actions << item.toObject().value("action").toString() + " "
                               + item.toObject().value("previous_version").toString();
        QCOMPARE(actions, QStringList{"kept 3.2"});
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nKestrel.zip\n\nKestrel: the installed version 3.2 was kept "
                                  "(Kestrel.zip: " + reason + ")\n"),
                 qPrintable(run.out));
        QVERIFY(!QFile::exists(InstallDir + "/Changelog.txt"));
        VerifyKestrelWorks();
        VerifyUserFiles();
        RestoreTree();
        const Run next = Start({"Kestrel", "Vesper"});
        QCOMPARE(next.out, Succeeded);
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(next.err.contains("Kestrel 3.2: up to date\n"), qPrintable(next.err));
    }

    void uninstallationLeavesUserFiles()
    {
        const Run run = Start({"--uninstall", "--quiet"});
        QCOMPARE(run.out, QString("Uninstallation...\nSuccessfull\n"));
        QCOMPARE(run.exitCode, 0);
        for (const QString gone : {"/Kestrel", "/Vesper", "/Vesper_Data", "/Manuals/Kestrel.txt", "/Fixtures.aeb",
                                   "/Versions.ini", "/solvane.cfg", "/Kestrel.ico", "/setup_win_solvane"})
            QVERIFY2(!QFile::exists(InstallDir + gone), qPrintable(gone));
        QVERIFY(!QFile::exists("/usr/local/lib/Qt"));
        QVERIFY(!QFile::exists("/usr/bin/Kestrel.sh"));
        VerifyUserFiles();
        QCOMPARE(Sh("ls -A " + Receipts), QString());
    }

    // Without a signed manifest (a build without trust keys) each receipt keeps the server's
    // ETag and Last-Modified: a re-run asks for each package only if it changed since (304: up
    // to date), and a changed package is the only one sent again.
    void unsignedRunAsksWhetherPackagesChanged()
    {
        // Published an hour ago: a file served within a minute of its change is fetched whole
        // again next time, since a change within the same second keeps its date and ETag.
        QCOMPARE(Sh("find " + m_server.TreeDir() + " -exec touch -d '-1 hour' {} +"), QString());
        QCOMPARE(Start({"Kestrel", "Vesper"}, UnsignedProgram).exitCode, 0);
        QFile receipt(Receipts + "/Kestrel.zip.receipt");
        QVERIFY(receipt.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(receipt.readAll());
        QVERIFY2(text.contains(QRegularExpression("\nsize \\d+\netag \"[0-9a-f]+-[0-9a-f]+\"\n"
                                                  "last-modified \\w{3}, \\d\\d \\w{3} \\d{4} [0-9:]{8} GMT\n")),
                 qPrintable(text));
        int logged = m_server.AccessLog().size();
        const Run rerun = Start({"Kestrel", "Vesper"}, UnsignedProgram);
        QCOMPARE(rerun.out, Succeeded);
        QCOMPARE(rerun.exitCode, 0);
        for (const QString line : {"Kestrel 3.2: up to date\n", "Vesper 5.3: up to date\n", "Common: up to date\n"})
            QVERIFY2(rerun.err.contains(line), qPrintable(rerun.err));
        QCOMPARE(PackagesFetchedSince(logged), QStringList{"Lin/Drivers.zip"});
        QVERIFY(PackagesFetchedSince(logged, "304").contains("Lin/Kestrel.zip"));
        ChangeKestrel();
        logged = m_server.AccessLog().size();
        const Run changed = Start({"Kestrel", "Vesper"}, UnsignedProgram);
        QCOMPARE(changed.exitCode, 0);
        QCOMPARE(PackagesFetchedSince(logged), (QStringList{"Lin/Kestrel.zip", "Lin/Drivers.zip"}));
        QVERIFY(QFile::exists(InstallDir + "/Changelog.txt"));
        VerifyKestrelWorks();
        RestoreTree();
        QCOMPARE(Start({"--uninstall", "--quiet"}).exitCode, 0);
    }
};

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
