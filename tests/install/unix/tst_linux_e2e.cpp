// End to end on Linux with real nginx, sudo and unzip. Runs as root inside scripts/sandbox
// (see tests/app/program_e2e.sh), so everything it installs lands in overlay layers. The test functions
// run in order and build on each other, like an administrator's sessions on one machine.
#include "common/NginxServer.h"
#include "common/SampleServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {
const QString InstallDir = "/usr/local/bin/Solvane";
const QString Runner = "/opt/vxtest/vx_linux_run";
const QString User = "vxuser";
const QString UserWithoutSudo = "vxguest";
// The quotes, spaces and dollar sign would be changed by any shell that expanded this unquoted.
// chpasswd and the installer both get it on standard input, one line each time, so it must not
// contain a newline.
const QByteArray UserPassword = "c0rrect \"horse\" $battery";
// No newline after the last entry: VerifyFullInstallation compares Versions.ini with this byte for
// byte, its ending included.
const QByteArray ServerVersions = "Kestrel=3.2\nOrbis=1.0\nOrbis2=2.4.1\nQuill=1.7\nNimbus=2.0\nVesper=5.3";
// Vesper is left out because it gets no menu entry: VerifyFullInstallation expects no
// vesper.desktop and starts that program straight from the install folder.
const QStringList Launchers = {"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus"};
const QString Everything = "Kestrel,Orbis,Orbis2,Quill,Nimbus,Vesper";
// Exit codes of the installer. Success is 1, not 0, so a run that never set a code cannot pass for
// a good one.
enum Result { Succeeded = 1, MissingFiles = 2, Failed = 3, InvalidPassword = 4 };
}  // namespace

class TestLinuxEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and kept for the life of the class; RunInstaller hands its
    // address to each run through the environment.
    SampleServer m_server;

    // Outcome of one installer run. Both dialog counts come from lines the runner prints on
    // standard error, so they depend on the exact wording of those lines.
    struct Run
    {
        int exitCode;
        // Standard output alone; standard error is used for the counts and echoed to the test log.
        QString out;
        int dialogs;     // password dialogs the run showed
        int wrongTries;  // of them, those that said the last password was wrong
    };

    Run RunInstaller(const QStringList &args, const QString &user = QString(), const QByteArray &input = QByteArray())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        if (!user.isEmpty())
            process.start("runuser", QStringList{"-u", user, "--", "env", "HOME=/home/" + user, Runner} + args);
        else
            process.start(Runner, args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(180000);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (!err.trimmed().isEmpty())
            qDebug().noquote() << "installer stderr:" << err.left(2000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                err.count("password dialog\n") + err.count("password dialog after a wrong try\n"),
                err.count("password dialog after a wrong try\n")};
    }

    // Returns standard output followed by standard error. A comparison with an empty string
    // therefore also fails when the command merely complains, unless the command drops its errors
    // itself.
    static QString Sh(const QString &command, int *code = nullptr)
    {
        QProcess sh;
        sh.start("sh", {"-c", command});
        sh.waitForFinished(60000);
        if (code)
            *code = sh.exitCode();
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

    // The marker keeps a missing file apart from an empty one and shows up in the failure message.
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Shared by the root run and the user's run, which must leave the same result. A failed check
    // returns from this function only: the calling test is marked as failed but carries on after
    // the call.
    static void VerifyFullInstallation()
    {
        QCOMPARE(Read(InstallDir + "/Versions.ini"), ServerVersions);
        QCOMPARE(Read("/usr/local/Solvane.log"), QByteArray("Path=") + InstallDir.toUtf8());
        QVERIFY(QFile::exists("/usr/local/lib/Qt/5.14.2/gcc_64/lib/libQt5Core.so.5"));
        for (const QString &app : Launchers) {
            QVERIFY2(QFile::exists("/usr/share/applications/" + app.toLower() + ".desktop"), qPrintable(app));
            // Starts each program through its launcher; the program reports its own file name and
            // folder. Quill's launcher is Quill.sh but its program file is QUILL, hence the
            // exception.
            QCOMPARE(Sh("/usr/bin/" + app + ".sh").trimmed(),
                     (app == "Quill" ? QString("QUILL") : app) + " stand-in running from " + InstallDir);
        }
        QVERIFY(!QFile::exists("/usr/share/applications/vesper.desktop"));
        QCOMPARE(Sh(InstallDir + "/Vesper").trimmed(), "Vesper stand-in running from " + InstallDir);
        QVERIFY(QFile::exists(InstallDir + "/Vesper_Data/scene.dat"));
        QVERIFY(QFile::exists(InstallDir + "/Fixtures.aeb"));
        QVERIFY(QFile::exists(InstallDir + "/Manuals/Kestrel.txt"));
        QVERIFY(QFile::exists(InstallDir + "/Profiles/generic.vxp"));
        QVERIFY(QFile::exists(InstallDir + "/Firmwares/interface-1.4.bin"));
        QVERIFY(QFile::exists(InstallDir + "/Firmwares.ini"));
        QVERIFY(QFileInfo(InstallDir + "/setup_win_solvane").isExecutable());
        QVERIFY(QFileInfo(InstallDir + "/setup_win_solvane.sh").isExecutable());
        QVERIFY(!QFile::exists(InstallDir + "/Setup"));
        QVERIFY(Read(InstallDir + "/solvane.cfg").startsWith("536f6c76616e65"));  // "Solvane" in hex
        QVERIFY(Read("/etc/udev/rules.d/99-usb.rules").contains("ATTRS{idVendor}==\"0483\""));
        // symLinkTarget is empty for anything but a link, so one comparison proves both that this
        // is a link and where it points.
        QCOMPARE(QFileInfo("/usr/share/doc/Solvane/Manuals").symLinkTarget(), InstallDir + "/Manuals");
        QVERIFY(QFile::exists("/usr/local/lib/libftd2xx.so.1.3.6"));
        QCOMPARE(QFileInfo("/usr/local/lib/libftd2xx.so").symLinkTarget(), QString("/usr/local/lib/libftd2xx.so.1.3.6"));
        QCOMPARE(QFileInfo("/usr/local/lib/libusb-0.1.so.4").symLinkTarget(), QString("/usr/local/lib/libusb-0.1.so.4.4.4"));
        // no archive, temporary or staging folder is left behind
        QCOMPARE(QDir(InstallDir).entryList({"*.zip"}, QDir::Files), QStringList());
        // Patterns that match nothing reach ls as they stand and make it complain; with errors
        // dropped, empty output means that nothing is left.
        QCOMPARE(Sh("ls -d /tmp/VxSetupTemp* /usr/local/bin/.VxSetupStage* 2>/dev/null"), QString());
        VerifyOnlyRootMayChange();
    }

    // Everything installed belongs to root and no one else may change it: no file writable by
    // group or others, none owned by the installing user, no setuid or setgid bit.
    static void VerifyOnlyRootMayChange()
    {
        // The shell splits this string into separate paths, so the spaces at the joins matter. A
        // path that does not exist makes find complain, and Sh returns that complaint, which fails
        // the comparison.
        const QString places = InstallDir + " /usr/local/lib/Qt /usr/local/lib/libftd2xx.so.1.3.6 "
                               "/usr/share/applications /usr/bin/Kestrel.sh /etc/udev/rules.d/99-usb.rules "
                               "/usr/local/Solvane.log";
        // Links are skipped because their mode reads 777 on Linux whatever they point to. With "/"
        // any one of the bits is enough: mode 775 is listed for its group write bit, 755 is not.
        QCOMPARE(Sh("find " + places + " ! -type l \\( -perm /0022 -o ! -user root -o -perm /6000 \\) -print"),
                 QString());
        // stat prints in the order of its arguments, so the expected lines must follow the same
        // order: data files 644, the program and its launcher 755.
        QCOMPARE(Sh("stat -c '%a %U' " + InstallDir + "/Versions.ini " + InstallDir + "/Kestrel.ico " + InstallDir
                    + "/Kestrel " + InstallDir + "/Kestrel.sh /usr/share/applications/kestrel.desktop"),
                 QString("644 root\n644 root\n755 root\n755 root\n644 root\n"));
    }

private slots:
    void initTestCase()
    {
        // Both conditions are needed because the steps below add users and write to /etc. Skipping
        // in initTestCase skips all test functions of the class.
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see tests/app/program_e2e.sh)");
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        // A desktop machine has udev; an ordinary user who may use sudo with a password.
        int code = -1;
        // The && chain stops at the first failing command, whose message is then in out. The
        // sudoers line has no NOPASSWD, so sudo asks this user for a password; the second user
        // gets no rule at all. Mode 755 lets both of them run the copied installer.
        const QString out = Sh(QString("mkdir -p /etc/udev/rules.d /opt/vxtest && cp %1 %2 && chmod 755 /opt/vxtest %2 && "
                                       "useradd -m %3 && echo '%3 ALL=(ALL) ALL' > /etc/sudoers.d/%3 && "
                                       "chmod 440 /etc/sudoers.d/%3 && useradd -m %4")
                                   .arg(QCoreApplication::applicationDirPath() + "/../vx_linux_run/vx_linux_run",
                                        Runner, User, UserWithoutSudo),
                               &code);
        QVERIFY2(code == 0, qPrintable(out));
        QProcess chpasswd;
        chpasswd.start("chpasswd", QStringList());
        // chpasswd reads "name:password" lines from standard input, so the special characters need
        // no quoting here.
        chpasswd.write(User.toUtf8() + ":" + UserPassword + "\n" + UserWithoutSudo.toUtf8() + ":" + UserPassword + "\n");
        chpasswd.closeWriteChannel();
        QVERIFY(chpasswd.waitForFinished(10000) && chpasswd.exitCode() == 0);
    }

    void rootInstallsEverythingUnattended()
    {
        // The output is compared whole: an unattended run that succeeds prints nothing but the
        // closing line.
        const Run run = RunInstaller({"install", "--console", "--apps", Everything});
        QCOMPARE(run.out, "Successfull ( " + InstallDir + " ).\n");
        QCOMPARE(run.exitCode, int(Succeeded));
        VerifyFullInstallation();
    }

    void withoutRightsNothingIsTouched_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<bool>("listpwNever");  // a sudoers drop-in: "Defaults listpw=never"
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<int>("wrongTries");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("closing");
        QTest::newRow("wrong password three times")
            << User << QStringList{"install", "--apps", "Kestrel"} << QByteArray("wrong\nstill wrong\n\nnever read\n")
            << false << 3 << 2 << int(InvalidPassword) << "Invalid password";
        QTest::newRow("Cancel is not a wrong try")
            << User << QStringList{"install", "--apps", "Kestrel"} << QByteArray("<cancel>\nnever read\n") << false << 1
            << 0 << int(Failed) << "Cancelled";
        QTest::newRow("a wrong try, then Cancel")
            << User << QStringList{"install", "--apps", "Kestrel"} << QByteArray("wrong\n<cancel>\n") << false << 2 << 1
            << int(Failed) << "Cancelled";
        QTest::newRow("unattended, sudo wants a password")
            << User << QStringList{"install", "--console", "--apps", "Kestrel"} << QByteArray() << false << 0 << 0
            << int(InvalidPassword)
            << "This installation needs administrator rights: run it as root, or as a user whom sudo lets run "
               "commands without a password.";
        QTest::newRow("a user sudo refuses is told so after the first try")
            << UserWithoutSudo << QStringList{"install", "--apps", "Kestrel"} << QByteArray(UserPassword + "\n") << false
            << 1 << 0 << int(InvalidPassword) << "This user may not run commands as administrator (sudo).";
        QTest::newRow("where the rules let sudo say so, before any password")
            << UserWithoutSudo << QStringList{"install", "--apps", "Kestrel"} << QByteArray(UserPassword + "\n") << true
            << 0 << 0 << int(InvalidPassword) << "This user may not run commands as administrator (sudo).";
    }

    void withoutRightsNothingIsTouched()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, answers);
        QFETCH(bool, listpwNever);
        QFETCH(int, dialogs);
        QFETCH(int, wrongTries);
        QFETCH(int, result);
        QFETCH(QString, closing);
        if (listpwNever)
            Sh("echo 'Defaults listpw=never' > /etc/sudoers.d/vx-listpw && chmod 440 /etc/sudoers.d/vx-listpw");
        // find -newer wants a strictly later time than the marker's. The pause keeps a file
        // written right at the start of the run from sharing that time and being overlooked.
        Sh("touch /tmp/vx-marker; sleep 0.05");
        const Run run = RunInstaller(args, user, answers);
        // Removed before the first check, because a failed check leaves the function and the rule
        // would then apply to the following rows.
        QFile::remove("/etc/sudoers.d/vx-listpw");
        QCOMPARE(run.exitCode, result);
        QVERIFY2(run.out.trimmed().startsWith(closing), qPrintable(run.out));
        QCOMPARE(run.dialogs, dialogs);
        QCOMPARE(run.wrongTries, wrongTries);
        // Folders are left out since removing the drop-in above changes the time of /etc/sudoers.d
        // itself.
        QCOMPARE(Sh("find /usr /etc /opt -newer /tmp/vx-marker ! -type d 2>/dev/null | grep -v '^/etc/\\(mtab\\|ld.so.cache\\)'"),
                 QString());
        QCOMPARE(Read("/usr/local/Solvane.log"), QByteArray("Path=") + InstallDir.toUtf8());
    }

    // The same installation by an ordinary user over the first one; meanwhile no process shows
    // the password on its command line, and afterwards no file holds it.
    void userInstallsWithPasswordOverPreviousInstallation()
    {
        QFile::remove("/usr/local/lib/Qt/5.14.2/gcc_64/lib/libQt5Core.so.5");  // proves a fresh copy
        std::atomic<bool> watching {true};
        std::atomic<int> sightings {0};
        std::thread watcher([&]() {
            while (watching) {
                QDirIterator procs("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
                while (procs.hasNext()) {
                    QFile cmdline(procs.next() + "/cmdline");
                    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(UserPassword))
                        ++sightings;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const Run run = RunInstaller({"install", "--apps", Everything}, User, "not it\n" + UserPassword + "\n");
        watching = false;
        watcher.join();
        QCOMPARE(sightings.load(), 0);
        QCOMPARE(run.exitCode, int(Succeeded));
        QVERIFY2(run.out.endsWith("Successfull ( " + InstallDir + " ).\n"), qPrintable(run.out));
        QVERIFY(run.out.contains("Downloading Kestrel\n"));
        VerifyFullInstallation();
        // Every file written in the sandbox lies in its upper layers.
        QCOMPARE(Sh("grep -rlF -- '" + QString(UserPassword).replace("'", "'\\''") + "' " +
                    qEnvironmentVariable("VX_E2E_LAYERS") + " 2>/dev/null"),
                 QString());
        // The user's run log has the root steps and the wrong try, never a password.
        const QByteArray log = Read("/home/" + User + "/.local/state/vxsetup/solvane.log");
        QVERIFY2(log.contains("  Root step: echo testpwd -> failed"), log.constData());
        QVERIFY2(log.contains("  Closing text: Successfull ( " + InstallDir.toUtf8() + " )."), log.constData());
        QVERIFY(!log.contains(UserPassword) && !log.contains("not it"));
    }

    void customRunOnlyVesper()
    {
        // Deleted first, so finding it again proves that this run unpacked it.
        QFile::remove(InstallDir + "/Vesper_Data/scene.dat");
        const Run run = RunInstaller({"install", "--console", "--apps", "Vesper"});
        QCOMPARE(run.exitCode, int(Succeeded));
        QVERIFY(QFile::exists(InstallDir + "/Vesper_Data/scene.dat"));
        QVERIFY(QFileInfo(InstallDir + "/Vesper").isExecutable());
        // the cleanup named only Vesper: the other applications stay
        QCOMPARE(Sh("/usr/bin/Kestrel.sh").trimmed(), "Kestrel stand-in running from " + InstallDir);
        QVERIFY(Read(InstallDir + "/Versions.ini").contains("Vesper=5.3"));
    }

    // Manuals packed by Info-ZIP's zip on Linux: UTF-8 names without the flag that says so are
    // installed under those names, not read as code page 866.
    void utf8NamedManualInstalls()
    {
        int code = -1;
        const QString out = Sh("cd " + m_server.TreeDir() + " && rm -rf t Manuals.zip && mkdir -p 't/Manuals/Café Menü'"
                               " && printf 'menu\\n' > 't/Manuals/Café Menü/Kestrel Überblick.txt'"
                               " && printf 'manual\\n' > 't/Manuals/日本語.txt' && (cd t && zip -q -r ../Manuals.zip Manuals)"
                               " && rm -r t",
                               &code);
        QVERIFY2(code == 0, qPrintable(out));
        QVERIFY(m_server.Sign());
        const Run run = RunInstaller({"install", "--console", "--apps", "Kestrel"});
        QCOMPARE(run.exitCode, int(Succeeded));
        QCOMPARE(Read(InstallDir + "/Manuals/Café Menü/Kestrel Überblick.txt"), QByteArray("menu\n"));
        QCOMPARE(Read(InstallDir + "/Manuals/日本語.txt"), QByteArray("manual\n"));
        QCOMPARE(QDir(InstallDir + "/Manuals").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"Café Menü", "日本語.txt"}));
        QVERIFY(m_server.WriteTree());
    }

    // Without --apps no application is chosen, and the two options drop manuals and profiles,
    // which leaves the drivers.
    void customRunDriversOnly()
    {
        // The patterns take the libraries together with their links, so whatever is found below
        // was put there by this run.
        Sh("rm -f /usr/local/lib/libftd2xx.so* /usr/local/lib/libusb-0.1.so* /etc/udev/rules.d/99-usb.rules");
        const Run run = RunInstaller({"install", "--console", "--no-manuals", "--no-profiles"});
        QCOMPARE(run.exitCode, int(Succeeded));
        QVERIFY(Read("/etc/udev/rules.d/99-usb.rules").contains("0403"));
        QVERIFY(QFile::exists("/usr/local/lib/libusb-0.1.so.4.4.4"));
        QVERIFY(QFile::exists("/usr/local/lib/libusb-0.1.so.4"));
        QVERIFY(QFile::exists("/usr/bin/Kestrel.sh"));  // no post-install, no cleanup of applications
        // the runtime is not being reinstalled, so it stays: the applications still start
        QCOMPARE(Sh("/usr/bin/Kestrel.sh").trimmed(), "Kestrel stand-in running from " + InstallDir);
        QVERIFY(QFile::exists("/usr/local/lib/Qt/5.14.2/gcc_64/lib/libQt5Core.so.5"));
    }

    // A user's run, whose scripts run through sudo (which closes every descriptor above 2): a
    // step that prints on standard output is no failure, a step that fails is listed.
    void scriptStepsThroughSudo_data()
    {
        QTest::addColumn<QByteArray>("udevadm");  // a stand-in for the rules reload
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("listed");
        QTest::newRow("a step prints on standard output") << QByteArray("echo 'udevadm stand-in: rules reloaded'")
                                                          << int(Succeeded) << "";
        // The exit code of the command decides, not its text: the run ends with MissingFiles and
        // lists the name of the step, not what was printed.
        QTest::newRow("a step fails") << QByteArray("echo 'udevadm stand-in: no udev daemon'; exit 1") << int(MissingFiles)
                                      << "udev rules reload";
    }

    void scriptStepsThroughSudo()
    {
        QFETCH(QByteArray, udevadm);
        QFETCH(int, exitCode);
        QFETCH(QString, listed);
        QFile standIn("/usr/local/sbin/udevadm");
        QVERIFY(standIn.open(QIODevice::WriteOnly) && standIn.write("#!/bin/sh\n" + udevadm + "\n") > 0);
        standIn.close();
        // Without the execute bits the shell could not run this file as a command.
        QVERIFY(standIn.setPermissions(standIn.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        const Run run = RunInstaller({"install", "--no-manuals", "--no-profiles"}, User, UserPassword + "\n");
        // Removed before the checks, so that a failed one does not leave the script in place for
        // the next row or the uninstall.
        QVERIFY(standIn.remove());
        // One password has to be enough for all the scripts of a run.
        QCOMPARE(run.dialogs, 1);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out));
        if (listed.isEmpty())
            QVERIFY2(run.out.endsWith("Successfull ( " + InstallDir + " ).\n"), qPrintable(run.out));
        else
            QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\n" + listed + "\n"), qPrintable(run.out));
    }

    void uninstallRemovesWhatTheCleanupNames()
    {
        const Run run = RunInstaller({"uninstall"});
        QCOMPARE(run.exitCode, int(Succeeded));
        QCOMPARE(run.out.trimmed(), QString("Successfull"));
        for (const QString &app : Launchers) {
            QVERIFY2(!QFile::exists("/usr/bin/" + app + ".sh"), qPrintable(app));
            QVERIFY(!QFile::exists("/usr/share/applications/" + app.toLower() + ".desktop"));
            QVERIFY(!QFile::exists(InstallDir + "/" + app + ".sh"));
        }
        // Names are given as they lie in the install folder, hence QUILL in capitals for the
        // program.
        for (const QString gone : {"/Kestrel", "/QUILL", "/Vesper", "/Vesper_Data", "/Manuals", "/System",
                                   "/Tools", "/Fixtures.aeb", "/Versions.ini", "/solvane.cfg"})
            QVERIFY2(!QFile::exists(InstallDir + gone), qPrintable(gone));
        // The uninstall takes the runtime away, whereas a run for drivers alone has to leave it.
        QVERIFY(!QFile::exists("/usr/local/lib/Qt"));
        QVERIFY(!QFile::exists("/usr/local/lib/libftd2xx.so.1.3.6"));
        // what the cleanup does not name stays
        QVERIFY(QDir(InstallDir).exists());
        QVERIFY(QFile::exists("/etc/udev/rules.d/99-usb.rules"));
        QVERIFY(QFile::exists("/usr/local/Solvane.log"));
    }
};

QTEST_MAIN(TestLinuxEndToEnd)
#include "tst_linux_e2e.moc"
