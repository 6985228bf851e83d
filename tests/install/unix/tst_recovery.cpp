// Interrupted, killed and concurrent runs of the real program, as root inside scripts/sandbox
// (see tests/app/program_e2e.sh). A run is stopped at a known step: a download the test's
// server holds, or a pause point of the program's test build (it stops itself there and says
// so on standard error). The next ordinary run must finish the job: exit 0, the same tree as a
// fresh installation, and nothing left of the run before.
#include "common/HoldingServer.h"
#include "common/SampleServer.h"
#include "common/ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QString Program = "/opt/vxrecovery/setup_win_solvane";
const QString InstallDir = "/usr/local/bin/Solvane";
const QStringList Apps = {"Kestrel", "Vesper"};
const QString HeldPackage = "/Setup_install/Lin/Kestrel.zip";
// Everything an installation writes, with what it is, its mode, owner, link target and content.
// The install log's manifest serials record every server a run started from (the killed runs'
// test servers too), so only its install folder counts.
const QString Snapshot =
    "{ find " + InstallDir + " /usr/local/lib /usr/share/applications /usr/share/doc/Solvane /etc/udev/rules.d "
    "/usr/local/Solvane.log; find /usr/bin -maxdepth 1 -name '*.sh'; } 2>/dev/null | sort | while IFS= read -r p; do "
    "printf '%s %s\\n' \"$(stat -c '%n %F %a %U:%G %N' \"$p\")\" \"$([ -f \"$p\" ] && [ ! -h \"$p\" ] && "
    "{ if [ \"$p\" = /usr/local/Solvane.log ]; then grep -v '^Manifest=' \"$p\"; else cat \"$p\"; fi; } | "
    "sha256sum | cut -c1-16)\"; done";
const QString Leftovers = "ls -d /tmp/VxSetupTemp-* /usr/local/bin/.VxSetupStage-* 2>/dev/null";
// Where the swap's commands, which have no way to the program's standard error, note their pause.
const QString PauseTrace = "/tmp/vxrecovery-pauses";
}  // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QString m_freshTree;

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // With a session of its own (setsid) the program leads its own process group, as a shell
    // starts it; `commandsFrom` goes first on its PATH.
    std::unique_ptr<QProcess> Start(const QString &serverUrl, const QString &pausePoint = QString(),
                                    bool ownSession = false, const QString &commandsFrom = QString())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", serverUrl);
        env.insert("TMPDIR", "/tmp");
        if (!pausePoint.isEmpty()) {
            env.insert("VXSETUP_TEST_PAUSE", pausePoint);
            env.insert("VXSETUP_TEST_TRACE", PauseTrace);
        }
        if (!commandsFrom.isEmpty())
            env.insert("PATH", commandsFrom + ":" + env.value("PATH"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory("/");
        process->setReadChannel(QProcess::StandardError);
        if (ownSession)
            process->start("setsid", QStringList{"-w", Program} + Apps);
        else
            process->start(Program, Apps);
        process->closeWriteChannel();
        return process;
    }

    static Run Finish(QProcess &process)
    {
        process.waitForFinished(300000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    Run Install()
    {
        auto process = Start(m_server.SetupUrl());
        return Finish(*process);
    }

    // Waits for the program's own word that it stopped at its pause point (this blocks the
    // event loop: the program's server must be another process).
    static bool WaitForPause(QProcess &process, QString *err)
    {
        while (!err->contains("paused at ")) {
            if (!process.waitForReadyRead(300000))
                return false;
            *err += QString::fromUtf8(process.readAllStandardError());
        }
        return true;
    }

    // The same for a pause of the program or of the commands it runs, which note theirs in the
    // trace file; the event loop runs meanwhile.
    static bool WaitForAnyPause(QProcess &process, const QString &pausePoint, QString *err)
    {
        const QString note = "paused at " + pausePoint + "\n";
        QFile trace(PauseTrace);
        const auto paused = [&]() {
            *err += QString::fromUtf8(process.readAllStandardError());
            if (!trace.isOpen())
                trace.open(QIODevice::ReadOnly);
            return err->contains(note) || QString::fromUtf8(trace.isOpen() ? trace.readAll() : QByteArray()).contains(note)
                   || process.state() == QProcess::NotRunning;
        };
        return QTest::qWaitFor(paused, 300000) && process.state() != QProcess::NotRunning;
    }

    // Whether a process of the group has stopped itself (state T in /proc/PID/stat): a SIGCONT
    // sent before would be lost.
    static bool MemberStopped(pid_t group)
    {
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!pid.at(0).isDigit() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 2 && after[0] == "T" && after[2].toInt() == group)
                return true;
        }
        return false;
    }

    // Kestrel as an update brings it: one file more, signed.
    void ChangeKestrel()
    {
        QCOMPARE(Sh("cd " + m_server.TreeDir() + "/Lin && printf 'new in this build\\n' > Changelog.txt && "
                    "zip -q Kestrel.zip Changelog.txt && rm Changelog.txt && chmod a+r Kestrel.zip && echo changed"),
                 QString("changed\n"));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
    }

    Run InstallWith(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        process.start(Program, args);
        process.closeWriteChannel();
        return Finish(process);
    }

    // The program says where it pauses just before it stops itself: a signal sent in between
    // would meet a running program, and a SIGCONT would be lost.
    static bool WaitUntilStopped(pid_t pid)
    {
        siginfo_t info {};
        return waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT) == 0 && info.si_code == CLD_STOPPED;
    }

    static QString Sh(const QString &command)
    {
        QProcess sh;
        sh.start("sh", {"-c", command});
        sh.waitForFinished(120000);
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

    static void RemoveInstallation()
    {
        Sh("rm -rf " + InstallDir + " /usr/local/bin/.VxSetupStage-* /tmp/VxSetupTemp-* /usr/local/lib/Qt "
           "/usr/local/lib/libftd2xx* /usr/local/lib/libusb-0.1* /usr/share/applications/*.desktop /usr/bin/*.sh "
           "/usr/share/doc/Solvane /etc/udev/rules.d/99-usb.rules /usr/local/Solvane.log /var/lib/vxsetup/solvane");
    }

    // The ordinary run after an interrupted one: it ends well and leaves what a fresh one does.
    void VerifyRepairedByTheNextRun()
    {
        const Run run = Install();
        QVERIFY2(run.exitCode == 0, qPrintable(QString("exit %1\n%2\n%3").arg(run.exitCode).arg(run.out, run.err)));
        QCOMPARE(run.out, "Installation...\nSuccessfull ( " + InstallDir + " ).\n");
        QCOMPARE(Sh(Snapshot), m_freshTree);
        QCOMPARE(Sh(Leftovers), QString());
    }

    // Long enough to unpack (100 MiB) for a signal to arrive while it runs.
    void ServeLargeKestrel()
    {
        ZipEntries entries = {{"Kestrel", "#!/bin/sh\necho Kestrel\n", 0100755}};
        QByteArray block(256 * 1024, 'k');
        for (int i = 0; i < 400; ++i) {
            block[0] = char(i);
            entries << ZipFixtureEntry {QString("Data/part%1.bin").arg(i), block};
        }
        QVERIFY(WriteZipFixture(m_server.TreeDir() + "/Lin/Kestrel.zip", entries));
        QVERIFY(QFile::setPermissions(m_server.TreeDir() + "/Lin/Kestrel.zip",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see tests/app/program_e2e.sh)");
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        const QString out = Sh(QString("mkdir -p /opt/vxrecovery && cp %1/setup_win_solvane_pausable %2 && "
                                       "chmod 755 /opt/vxrecovery %2 && echo ready")
                                   .arg(qEnvironmentVariable("VX_BINARY_DIR"), Program));
        QVERIFY2(out.endsWith("ready\n"), qPrintable(out));
        RemoveInstallation();
        const Run fresh = Install();
        QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.out + fresh.err));
        m_freshTree = Sh(Snapshot);
        QVERIFY(m_freshTree.contains(InstallDir + "/.vxsetup-solvane regular empty file 644 root:root"));
        QVERIFY(m_freshTree.contains(InstallDir + "/Kestrel regular file 755 root:root"));
    }

    void init()
    {
        RemoveInstallation();
        QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
    }

    // kill -9 at a step; the folders the killed run worked in stay (no process is left to remove
    // them), and the next run removes them and repairs the installation.
    void killedRunIsRepairedByTheNext_data()
    {
        QTest::addColumn<QString>("pausePoint");  // empty: killed while its server holds a download
        QTest::addColumn<QString>("leftBehind");  // a path the killed run leaves
        QTest::newRow("during a download") << "" << "/tmp/VxSetupTemp-";
        QTest::newRow("during an unpack") << "unpack:Kestrel.zip" << "/usr/local/bin/.VxSetupStage-";
        QTest::newRow("during the merge") << "merge:Kestrel.zip" << "/usr/local/bin/.VxSetupStage-";
        QTest::newRow("during the post-install script") << "postinstall" << "/usr/local/bin/.VxSetupStage-";
    }

    void killedRunIsRepairedByTheNext()
    {
        QFETCH(QString, pausePoint);
        QFETCH(QString, leftBehind);
        // The holding server answers in this thread's event loop; a pause is waited for on nginx.
        HoldingServer holding(QFileInfo(m_server.TreeDir()).path(), HeldPackage);
        QVERIFY(holding.Listen());
        QSignalSpy held(&holding, &HoldingServer::holding);
        auto killed = Start(pausePoint.isEmpty() ? holding.BaseUrl() + "Setup_install/" : m_server.SetupUrl(), pausePoint);
        QString err;
        if (pausePoint.isEmpty())
            QVERIFY(held.wait(300000));
        else
            QVERIFY2(WaitForPause(*killed, &err), qPrintable(err));
        QCOMPARE(::kill(pid_t(killed->processId()), SIGKILL), 0);
        QVERIFY(killed->waitForFinished(60000));
        QVERIFY2(Sh(Leftovers).contains(leftBehind), qPrintable(Sh(Leftovers)));
        QVERIFY(QFileInfo(InstallDir + "/.vxsetup-solvane").isFile());
        QVERIFY(!QFileInfo::exists(InstallDir + "/Versions.ini"));
        // What an older installer's killed run left goes too (its names carry no tag).
        QCOMPARE(Sh("mkdir -p /usr/local/bin/.VxSetupStage-Old123/unpacked && touch "
                    "/usr/local/bin/.VxSetupStage-Old123/unpacked/Kestrel && echo made"),
                 QString("made\n"));
        VerifyRepairedByTheNextRun();
    }

    // The signal asks the unpack to stop and waits for it before the folders go: nothing stays,
    // and nothing of the interrupted package reached the install folder. A merge that has begun
    // (it runs in the background) is waited for, not cut off: the whole package is in place, and
    // the run's log says so.
    void sigtermLeavesNothingHalfDone_data()
    {
        QTest::addColumn<QString>("pausePoint");
        QTest::addColumn<int>("partsInPlace");
        QTest::newRow("during an unpack") << "unpack:Kestrel.zip" << 0;
        QTest::newRow("during the merge") << "merge:Kestrel.zip" << 400;
    }

    void sigtermLeavesNothingHalfDone()
    {
        QFETCH(QString, pausePoint);
        QFETCH(int, partsInPlace);
        const QString runLog = "/var/log/vxsetup/solvane.log";
        QFile::remove(runLog);
        ServeLargeKestrel();
        auto run = Start(m_server.SetupUrl(), pausePoint);
        QString err;
        QVERIFY2(WaitForPause(*run, &err), qPrintable(err));
        const pid_t pid = pid_t(run->processId());
        QVERIFY(WaitUntilStopped(pid));
        QCOMPARE(::kill(pid, SIGTERM), 0);  // waits while the program is stopped
        QCOMPARE(::kill(pid, SIGCONT), 0);
        const Run ended = Finish(*run);
        QVERIFY2(ended.exitCode == 128 + SIGTERM, qPrintable(err + ended.err));
        QVERIFY2((err + ended.err).contains("Interrupted by signal 15"), qPrintable(err + ended.err));
        QCOMPARE(Sh(Leftovers), QString());
        QCOMPARE(QDir(InstallDir + "/Data").entryList(QDir::Files).size(), partsInPlace);
        const QString log = Sh("cat " + runLog);
        QVERIFY2(log.contains("Run ended: exit code 143"), qPrintable(log));
        const bool merged =
            log.contains(QRegularExpression("Root step: trap '' INT HUP; chown -R -h 0:0 \\S*unpacked-Kestrel\\.zip\\S* && .* -> ok\\n"));
        const bool recorded = log.contains(QRegularExpression("Item Kestrel\\.zip \\([^\\n]*\\): installed\\n"));
        QCOMPARE(merged, partsInPlace > 0);
        QCOMPARE(recorded, partsInPlace > 0);
        QVERIFY(QFileInfo(InstallDir + "/.vxsetup-solvane").isFile());
        // The next run serves the ordinary package, which has no Data: what the large one
        // merged would stay, as files of any older installation do.
        Sh("rm -rf " + InstallDir + "/Data");
        QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
        VerifyRepairedByTheNextRun();
    }

    // Ctrl-C in a terminal reaches the whole process group, the merge's commands too: they end
    // their work, the program waits for it, records the package as installed and cleans up.
    // An mv in front of the real one holds Kestrel's merge until the signal has been sent.
    void ctrlCLetsTheMergeInProgressFinish()
    {
        const QByteArray stubs = "/tmp/vxstubs";
        QCOMPARE(Sh("rm -rf " + stubs + " && mkdir " + stubs + " && echo made"), QString("made\n"));
        QFile mv(stubs + "/mv");
        QVERIFY(mv.open(QIODevice::WriteOnly));
        mv.write("#!/bin/sh\n"
                 "case \"$*\" in *unpacked-Kestrel.zip*)\n"
                 "  read -r _ _ _ _ group _ < /proc/$$/stat\n"
                 "  echo \"$group\" > " + stubs + "/group.new && /bin/mv " + stubs + "/group.new " + stubs + "/group\n"
                 "  while [ ! -e " + stubs + "/go ]; do sleep 0.05; done;;\n"
                 "esac\n"
                 "exec /bin/mv \"$@\"\n");
        mv.close();
        QVERIFY(mv.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString runLog = "/var/log/vxsetup/solvane.log";
        QFile::remove(runLog);
        auto run = Start(m_server.SetupUrl(), QString(), true, stubs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubs + "/group"), 300000);
        const pid_t group = pid_t(Sh("cat " + stubs + "/group").trimmed().toInt());
        QVERIFY(group > 1 && group != getpgrp());
        QCOMPARE(::kill(-group, SIGINT), 0);
        QCOMPARE(Sh("touch " + stubs + "/go && echo sent"), QString("sent\n"));
        const Run ended = Finish(*run);
        Sh("rm -rf " + stubs);
        QVERIFY2(ended.exitCode == 128 + SIGINT, qPrintable(ended.out + ended.err));
        QVERIFY2(ended.err.contains("Interrupted by signal 2"), qPrintable(ended.err));
        QVERIFY(QFileInfo(InstallDir + "/Kestrel").isFile());
        const QString log = Sh("cat " + runLog);
        QVERIFY2(log.contains(QRegularExpression("Item Kestrel\\.zip \\([^\\n]*\\): installed\\n")), qPrintable(log));
        QCOMPARE(Sh(Leftovers), QString());
        VerifyRepairedByTheNextRun();
    }

    // An update of Kestrel interrupted at each of its steps leaves Kestrel wholly the version
    // before or wholly the new one. The run after it, while the server has lost the new package
    // (its manifest still lists it), shows which: the version before is kept (exit 4, its
    // digests match, no Changelog.txt), or the new one is in place and up to date (exit 0); the
    // run after that, with the package back, ends with 0 and the new version.
    void interruptedUpdateLeavesOneVersionWhole_data()
    {
        QTest::addColumn<QString>("pausePoint");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");  // of the interrupted run; -1: killed
        QTest::addColumn<bool>("newVersion");
        QTest::newRow("kill -9 before the swap") << "merge:Kestrel.zip" << SIGKILL << -1 << false;
        QTest::newRow("kill -9 between backup and placing") << "swap-backed-up:Kestrel.zip" << SIGKILL << -1 << false;
        QTest::newRow("kill -9 after placing, before the receipt") << "swap-placed:Kestrel.zip" << SIGKILL << -1 << false;
        QTest::newRow("kill -9 during the receipt's write") << "swap-receipt-aside:Kestrel.zip" << SIGKILL << -1 << false;
        QTest::newRow("kill -9 after the receipt") << "swap-done:Kestrel.zip" << SIGKILL << -1 << true;
        QTest::newRow("SIGTERM while unpacking") << "unpack:Kestrel.zip" << SIGTERM << 143 << false;
        // The swap that has begun is waited for, not cut off.
        QTest::newRow("SIGTERM during the swap") << "swap-backed-up:Kestrel.zip" << SIGTERM << 143 << true;
    }

    void interruptedUpdateLeavesOneVersionWhole()
    {
        QFETCH(QString, pausePoint);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(bool, newVersion);
        QCOMPARE(Install().exitCode, 0);
        ChangeKestrel();
        QFile::remove(PauseTrace);
        auto run = Start(m_server.SetupUrl(), pausePoint, true);
        QString err;
        QVERIFY2(WaitForAnyPause(*run, pausePoint, &err), qPrintable(err));
        const pid_t group = pid_t(run->processId());
        if (signal == SIGKILL) {
            QCOMPARE(::kill(-group, SIGKILL), 0);  // the program and the commands it runs, as a power cut
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(MemberStopped(group), 60000);
            QCOMPARE(::kill(group, signal), 0);
            QCOMPARE(::kill(-group, SIGCONT), 0);
        }
        const Run ended = Finish(*run);
        QFile::remove(PauseTrace);
        QVERIFY2(ended.exitCode == exitCode, qPrintable(QString::number(ended.exitCode) + err + ended.err));

        QVERIFY(QFile::remove(m_server.TreeDir() + "/Lin/Kestrel.zip"));
        const Run next = Install();
        QVERIFY2(next.exitCode == (newVersion ? 0 : 4), qPrintable(next.out + next.err));
        if (newVersion)
            QVERIFY2(next.err.contains("Kestrel 3.2: up to date\n"), qPrintable(next.err));
        else
            QVERIFY2(next.out.endsWith("\n\nKestrel: the installed version 3.2 was kept (Kestrel.zip: HTTP 404)\n"),
                     qPrintable(next.out));
        const Run verified = InstallWith({"--verify"});
        QCOMPARE(verified.out, QString("Verified: every installed file matches its receipt\n"));
        QCOMPARE(verified.exitCode, 0);
        QCOMPARE(QFile::exists(InstallDir + "/Changelog.txt"), newVersion);

        QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
        ChangeKestrel();
        const Run last = Install();
        QVERIFY2(last.exitCode == 0, qPrintable(last.out + last.err));
        QVERIFY(QFile::exists(InstallDir + "/Changelog.txt"));
        QCOMPARE(Sh(Leftovers), QString());
    }

    // The staging folder on a file system too small for the new version: its unpack is refused
    // before it writes (the extractor measures the room first), the version before stays
    // whole, and nothing of the attempt is left.
    void diskFullDuringAnUpdateKeepsTheVersionBefore()
    {
        QCOMPARE(Sh("mount -t tmpfs -o size=100m,mode=755 vxsmall /usr/local/bin && echo mounted"), QString("mounted\n"));
        const auto unmount = qScopeGuard([]() { Sh("umount /usr/local/bin"); });
        const Run fresh = Install();
        QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.out + fresh.err));
        ServeLargeKestrel();
        const Run run = Install();
        QVERIFY2(run.exitCode == 4, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QRegularExpression("\n\nKestrel: the installed version 3\\.2 was kept \\(Kestrel\\.zip: "
                                                     "needs 1\\d\\d MiB, \\d+ MiB free\\)\n$")),
                 qPrintable(run.out));
        const Run verified = InstallWith({"--verify"});
        QCOMPARE(verified.out, QString("Verified: every installed file matches its receipt\n"));
        QVERIFY(!QFileInfo::exists(InstallDir + "/Data"));
        QCOMPARE(Sh(Leftovers), QString());
        QVERIFY2(m_server.WriteTree() && m_server.Sign(), qPrintable(m_server.Error()));
        const Run next = Install();
        QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
        QVERIFY2(next.err.contains("Kestrel 3.2: up to date\n"), qPrintable(next.err));
    }

    // Two runs started together: the one that locks the install folder first goes on (its
    // download is held until the other has ended); the other is refused before it touches
    // anything and ends with 6, and so is an uninstallation meanwhile.
    void secondRunIsRefusedWhileOneWorks()
    {
        // The installer's own package: large enough for the held transfer to trickle for as long
        // as the other run needs, however loaded the machine.
        HoldingServer holding(QFileInfo(m_server.TreeDir()).path(), "/Setup_install/Lin/Setup.zip");
        QVERIFY(holding.Listen());
        QSignalSpy held(&holding, &HoldingServer::holding);
        auto first = Start(holding.BaseUrl() + "Setup_install/");
        auto second = Start(holding.BaseUrl() + "Setup_install/");
        const auto finished = QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished);
        QSignalSpy firstEnded(first.get(), finished);
        QSignalSpy secondEnded(second.get(), finished);
        QVERIFY(held.wait(300000));
        // The refused one ends by itself; the winner waits for its held download.
        QTRY_VERIFY_WITH_TIMEOUT(!firstEnded.isEmpty() || !secondEnded.isEmpty(), 300000);
        QProcess *loser = firstEnded.isEmpty() ? second.get() : first.get();
        QProcess *winner = loser == first.get() ? second.get() : first.get();
        QSignalSpy &winnerEnded = winner == first.get() ? firstEnded : secondEnded;
        QVERIFY(winnerEnded.isEmpty());
        const Run refused = Finish(*loser);
        QVERIFY2(refused.exitCode == 6, qPrintable(refused.out + refused.err));
        QCOMPARE(refused.out, "Installation...\nFailed\n\nanother installation of Solvane into " + InstallDir
                                  + " is running\n");
        QCOMPARE(Sh("ls -d /tmp/VxSetupTemp-* | wc -l").trimmed(), QString("1"));  // the winner's own
        // An uninstallation is refused the same way (the test driver's exit code is the run's
        // result; 5: another run).
        QProcess uninstall;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("TMPDIR", "/tmp");
        uninstall.setProcessEnvironment(env);
        uninstall.start(qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/vx_linux_run/vx_linux_run", {"uninstall"});
        QVERIFY(uninstall.waitForFinished(300000));
        const QString uninstallOut = QString::fromUtf8(uninstall.readAllStandardOutput());
        QCOMPARE(uninstall.exitCode(), 5);
        QVERIFY2(uninstallOut.endsWith("another installation of Solvane into " + InstallDir + " is running\n"),
                 qPrintable(uninstallOut));
        holding.Release();
        QVERIFY(winnerEnded.wait(300000));
        const Run won = Finish(*winner);
        QVERIFY2(won.exitCode == 0, qPrintable(won.out + won.err));
        QCOMPARE(Sh(Snapshot), m_freshTree);
        QCOMPARE(Sh(Leftovers), QString());
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
