// The real program running the Windows flow on Linux (VXSETUP_PLATFORM=windows) against nginx
// serving the sample tree, unattended; everything it writes lands below a stand-in root.
#include "common/SampleServer.h"
#include "common/StandInRun.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowsE2e : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QTemporaryDir m_work;  // root/ (Windows), tmp/ (TMPDIR), cwd/ (working folder)

    QString Root() const { return m_work.path() + "/root"; }

    // The root is a separate parameter so that a test can pass none at all or a fresh one, while
    // the work folder stays the same for all runs. That is what lets cleanupTestCase() look for
    // leftovers in one place.
    StandInRun Start(const QStringList &args, const QString &root)
    {
        return RunOnWindowsStandIn("setup_win_solvane", args, m_server.SetupUrl(), root, m_work.path());
    }

    // A file that cannot be opened reads as "(missing)" rather than as empty, so a failed
    // comparison tells an absent file from an empty one.
    QByteArray Read(const QString &path) const
    {
        QFile file(Root() + "/" + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // The shipped driver installer is signed, as far as the stand-in below root knows.
    bool TrustShippedInstaller(const QString &root) const
    {
        QProcess unzip;
        // With -p, unzip writes the member to standard output, so the digest is taken from the
        // very bytes in the archive and nothing is unpacked to disk.
        unzip.start("unzip", {"-p", m_server.TreeDir() + "/Win/Drivers.zip", "Drivers/usb dmx drivers.exe"});
        if (!unzip.waitForFinished() || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
            return false;
        const QByteArray digest = QCryptographicHash::hash(unzip.readAllStandardOutput(), QCryptographicHash::Sha256);
        QFile trusted(root + "/trusted.txt");
        // A SHA-256 digest is 32 bytes, so 64 hex digits and the newline make 65; a short write
        // counts as failure. The root folder must exist already, because QFile creates no folders.
        return trusted.open(QIODevice::WriteOnly) && trusted.write(digest.toHex() + "\n") == 65;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY(QDir().mkpath(Root()) && QDir().mkpath(m_work.path() + "/tmp") && QDir().mkpath(m_work.path() + "/cwd"));
    }

    // Runs last, so it covers the refused and the successful runs alike: none may leave its
    // VxSetupTemp folder behind in tmp/.
    void cleanupTestCase() { QCOMPARE(QDir(m_work.path() + "/tmp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()); }

    void needsItsRoot()
    {
        const StandInRun run = Start({"Kestrel"}, QString());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("VXSETUP_PLATFORM=windows needs VXSETUP_WINDOWS_ROOT"), qPrintable(run.err));
    }

    void installsUnattended()
    {
        QVERIFY(TrustShippedInstaller(Root()));
        const StandInRun run = Start({"Kestrel", "Nimbus"}, Root());
        QCOMPARE(run.out, QString("Installation...\nSuccessfull ( C:/Solvane ).\n"));
        QCOMPARE(run.exitCode, 0);
        for (const QString file : {"Kestrel.exe", "Nimbus 2.exe", "CorvinTool.exe", "setup_win_solvane.exe",
                                   "Qt/Qt5Core.dll", "Drivers/usb dmx drivers.exe", "Manuals/Kestrel.txt", "solvane.cfg"})
            QVERIFY2(QFile::exists(Root() + "/C/Solvane/" + file), qPrintable(file));
        QVERIFY(!QFile::exists(Root() + "/C/Solvane/Orbis.exe"));
        QCOMPARE(Read("C/Solvane/Versions.ini"), QByteArray("Kestrel=3.2\nOrbis=\nOrbis2=\nQuill=\nNimbus=2.0\nVesper="));
        const QByteArray registry = Read("registry.reg");
        for (const QByteArray entry : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Solvane]\n@=\"C:/Solvane\"\n",
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\kestrel.vx2\\shell\\open\\command]\n"
                                       "@=\"\\\"C:\\\\Solvane\\\\Kestrel.exe\\\" \\\"%1\\\"\"\n",
                                       "\"DisplayVersion\"=\"3.2\"\n",
                                       "\"InstallLocation\"=\"C:\\\\Solvane\"\n",
                                       "\"UninstallString\"=\"\\\"C:\\\\Solvane\\\\setup_win_solvane.exe\\\" --uninstall\"\n",
                                       "\"QuietUninstallString\"=\"\\\"C:\\\\Solvane\\\\setup_win_solvane.exe\\\" "
                                       "--uninstall --quiet\"\n",
                                       "\"NoModify\"=dword:00000001\n\"NoRepair\"=dword:00000001\n"})
            QVERIFY2(registry.contains(entry), registry.constData());
        QVERIFY(!registry.contains(".vx3"));
        QCOMPARE(Read("Desktop/Kestrel.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Kestrel.exe\nIconLocation=C:/Solvane/Kestrel.exe, 11\n"));
        QCOMPARE(Read("Desktop/Nimbus.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Nimbus 2.exe\nIconLocation=C:/Solvane/Nimbus 2.exe, 0\n"));
        const QStringList processes = QString::fromUtf8(Read("processes.log")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(processes.size(), 1);
        // Started from the run's private unpack of its package, not from the install folder.
        QVERIFY2(QRegularExpression("^\"" + QRegularExpression::escape(m_work.path())
                                    + "/tmp/VxSetupTemp-\\w+/Installers/Drivers/usb dmx drivers.exe\"$")
                     .match(processes[0])
                     .hasMatch(),
                 qPrintable(processes[0]));
    }

    // Links another user planted, each in a fresh Windows root: the run never goes through one.
    void plantedLinks_data()
    {
        QTest::addColumn<QString>("link");  // below C:/, leading to ROOT/elsewhere
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("the install folder") << "Solvane" << 5
                                            << "Installation...\nFailed\n\nThe install folder cannot be used: C:/Solvane "
                                               "is a link or junction\n";
        QTest::newRow("the System folder inside it") << "Solvane/System" << 0
                                                     << "Installation...\nSuccessfull ( C:/Solvane ).\n";
    }

    void plantedLinks()
    {
        QFETCH(QString, link);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QTemporaryDir root(m_work.path() + "/planted-XXXXXX");
        const QString elsewhere = root.path() + "/elsewhere";
        // The sub folder and its file are bait: a recursive delete that followed the link would
        // take keep.dll away, and a copy through it would add files beside it.
        QVERIFY(QDir().mkpath(elsewhere + "/sub") && QDir().mkpath(root.path() + "/C/Solvane"));
        QFile keep(elsewhere + "/sub/keep.dll");
        QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write("not ours") == 8);
        keep.close();
        QVERIFY(QDir(root.path() + "/C/Solvane").removeRecursively());
        // Creates just the parent of the link, since the link's own place must be free. For
        // "Solvane" that is C/, for "Solvane/System" it is C/Solvane, which the line above
        // removed.
        QVERIFY(QDir().mkpath(QFileInfo(root.path() + "/C/" + link).path()));
        QVERIFY(QFile::link(elsewhere, root.path() + "/C/" + link));
        QVERIFY(TrustShippedInstaller(root.path()));
        const StandInRun run = Start({"Kestrel"}, root.path());
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, exitCode);
        // Both levels are listed exactly, so an added file shows up as well as a deleted one.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"sub"});
        QCOMPARE(QDir(elsewhere + "/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.dll"});
        // A refused run must stop before it writes to the registry.
        QCOMPARE(QFile::exists(root.path() + "/registry.reg"), exitCode == 0);
        QCOMPARE(QFileInfo(root.path() + "/C/" + link).isSymLink(), exitCode != 0);  // else removed itself
    }

    // The next start finds the installation through the registry and reads its version file.
    void laterRunKeepsInstalledVersions()
    {
        const StandInRun run = Start({"Orbis"}, Root());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(Read("C/Solvane/Versions.ini"), QByteArray("Kestrel=3.2\nOrbis=1.0\nOrbis2=\nQuill=\nNimbus=2.0\nVesper="));
        QVERIFY(QFile::exists(Root() + "/Desktop/Orbis.lnk"));
    }

    // How a driver installer ended decides the unattended run's exit code and its report: "done,
    // restart needed" is 3010 (the low byte, 194, on this machine), an installer stopped at the
    // time limit is missing (4). Each in a fresh Windows root.
    void driverInstallerEnd_data()
    {
        QTest::addColumn<QString>("exitCode");  // of the installer; "never": it does not end
        QTest::addColumn<int>("processExit");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<int>("reportedExit");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QJsonValue>("restartRequired");
        QTest::newRow("3010") << "3010" << 3010 % 256 << "Successfull ( C:/Solvane ).\n\nRestart Windows to finish.\n"
                              << 3010 << "restart-required" << QJsonValue(true);
        QTest::newRow("never ends") << "never" << 4
                                    << "Successfull ( C:/Solvane ).\n\nWARNING - Missing files :\n\n"
                                       "Drivers/usb dmx drivers.exe\n"
                                    << 4 << "incomplete" << QJsonValue(QJsonValue::Undefined);
    }

    void driverInstallerEnd()
    {
        QFETCH(QString, exitCode);
        QFETCH(int, processExit);
        QFETCH(QString, closing);
        QFETCH(int, reportedExit);
        QFETCH(QString, result);
        QFETCH(QJsonValue, restartRequired);
        QTemporaryDir root(m_work.path() + "/driver-XXXXXX");
        QVERIFY(TrustShippedInstaller(root.path()));
        QFile codes(root.path() + "/exit-codes.txt");
        QVERIFY(codes.open(QIODevice::WriteOnly) && codes.write(exitCode.toUtf8() + " usb dmx drivers.exe\n") > 0);
        codes.close();
        const QString report = root.path() + "/report.json";
        const StandInRun run = Start({"Kestrel", "--driver-timeout", "1", "--report", report}, root.path());
        QCOMPARE(run.out, "Installation...\n" + closing);
        QCOMPARE(run.exitCode, processExit);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value("exit_code"), QJsonValue(reportedExit));
        QCOMPARE(json.value("result"), QJsonValue(result));
        QCOMPARE(json.value("restart_required"), restartRequired);
        if (exitCode == "never")
            QVERIFY2(run.err.contains("usb dmx drivers.exe: stopped, it had not ended after 1 seconds"), qPrintable(run.err));
    }

    // The server's signed list gives each driver installer its arguments for an unattended run;
    // a list changed after signing is refused, and then no installer is started.
    void driverInstallerArguments_data()
    {
        QTest::addColumn<bool>("changedAfterSigning");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("process");  // after the installer's path; empty: none started
        QTest::newRow("signed") << false << 0 << " /S /norestart \"/D=C:\\Program Files\\Vx\"";
        QTest::newRow("changed after signing") << true << 4 << "";
    }

    void driverInstallerArguments()
    {
        QFETCH(bool, changedAfterSigning);
        QFETCH(int, exitCode);
        QFETCH(QString, process);
        const QString list = m_server.TreeDir() + "/Win/Installers.ini";
        const auto writeList = [&list](const QByteArray &text) {
            QFile file(list);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(writeList("usb dmx drivers.exe=/S /norestart \"/D=C:\\Program Files\\Vx\"\r\n"
                          "loopMIDISetup.exe=/verysilent\r\n"));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        if (changedAfterSigning)
            QVERIFY(writeList("usb dmx drivers.exe=/S & calc.exe\r\n"));
        QTemporaryDir root(m_work.path() + "/arguments-XXXXXX");
        QVERIFY(TrustShippedInstaller(root.path()));
        const StandInRun run = Start({"Kestrel"}, root.path());
        QVERIFY(QFile::remove(list) && m_server.WriteTree());
        QCOMPARE(run.exitCode, exitCode);
        QFile processes(root.path() + "/processes.log");
        const QString started = processes.open(QIODevice::ReadOnly) ? QString::fromUtf8(processes.readAll()) : QString();
        if (process.isEmpty()) {
            QCOMPARE(started, QString());
            QVERIFY2(run.err.contains("The driver installers were not started: their arguments (Installers.ini) did "
                                      "not arrive"),
                     qPrintable(run.err));
        } else {
            QVERIFY2(started.endsWith("/Installers/Drivers/usb dmx drivers.exe\"" + process + "\n"), qPrintable(started));
        }
    }

    // Without the server (nothing listens on port 1) the uninstallation goes by the install log
    // and the receipts: the programs, their shortcuts and document types go, and so does the
    // uninstall entry.
    void uninstallsOffline()
    {
        const StandInRun run = RunOnWindowsStandIn("setup_win_solvane", {"--uninstall", "--quiet"},
                                                   "http://127.0.0.1:1/", Root(), m_work.path());
        QCOMPARE(run.out, QString("Uninstallation...\nSuccessfull\n"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QDir(Root() + "/C/Solvane").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(Root() + "/Desktop").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        const QByteArray registry = Read("registry.reg");
        for (const QByteArray gone : {"Uninstall\\Solvane]", "kestrel.vx2", "orbis.vx3", "Shortcuts]"})
            QVERIFY2(!registry.contains(gone), registry.constData());
    }
};

QTEST_GUILESS_MAIN(TestWindowsE2e)
#include "tst_windows_e2e.moc"
