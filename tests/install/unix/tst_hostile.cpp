// The installer against a hostile file server and another local user, as root inside
// scripts/sandbox (see tests/app/program_e2e.sh). Each row is one attack on a fresh machine
// state; each is checked for: nothing written outside its place, nothing run that the installer
// did not write, and the failure reported with the right exit code.
#include "common/SampleServer.h"
#include "common/TestCa.h"
#include "common/ZipBombs.h"
#include "common/ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

namespace {
// initTestCase copies the built installer here and Install starts it from here, so the tests run a
// root-owned copy outside the build folder.
const QString Program = "/opt/vxhostile/setup_win_solvane";
const QString InstallDir = "/usr/local/bin/Solvane";
const QString Attacker = "vxevil";
// What an attack tries to reach; none of it may ever exist.
const QStringList Forbidden = {"/tmp/vx-ran", "/etc/vx-escaped", "/root/vx-escaped", "/etc/cleanup.sh",
                               "/etc/postinstall.sh", "/usr/local/bin/vx-escaped"};
// A script an attacker would like root to run.
const QByteArray Payload = "#!/bin/sh\ntouch /tmp/vx-ran\n";
// Prepare puts this text between single quotes in a shell command, so it must not contain a single
// quote itself.
const QByteArray Portal = "<!DOCTYPE html>\n<html><body>Please log in to the Wi-Fi</body></html>\n";
// An entry with mode 0120777 is a symbolic link whose data is the link's target, so the second
// entry makes libQt5Core.so.5 point at the library beside it.
const ZipEntries Runtime = {{"Qt/5.14.2/gcc_64/lib/libQt5Core.so.5.14.2", "runtime\n"},
                            {"Qt/5.14.2/gcc_64/lib/libQt5Core.so.5", "libQt5Core.so.5.14.2", 0120777}};
}  // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private:
    // Started once for the whole class, while init rewrites its tree before each row.
    SampleServer m_server;
    // Mode and owner of /etc/shadow as stat prints them, line break included. A chmod or chown
    // that followed a link out of the install folder would show up as a difference.
    QString m_shadowMode;  // root's secrets stay as they are

    // The two streams stay apart because the checks depend on it: the closing text is expected in
    // out, the reason for a refused download or package in err.
    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    // Runs the installer to its end, with the names of the programs to install as its arguments.
    // An empty serverUrl means the class's own server; the HTTPS test passes its own address.
    Run Install(const QStringList &apps, const QString &serverUrl = QString())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", serverUrl.isEmpty() ? m_server.SetupUrl() : serverUrl);
        // Prepare plants /tmp/VxSetupTemp and attacks() looks for leftovers under /tmp. An
        // inherited TMPDIR would move the installer's folder away from both.
        env.insert("TMPDIR", "/tmp");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        process.start(Program, apps);
        // With its input closed, a question from the installer reads end of file at once instead
        // of waiting out the three minutes below.
        process.closeWriteChannel();
        process.waitForFinished(180000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Runs a command as root and returns its standard output followed by its error output. The
    // exit code is not passed on, so callers that need success append "&& echo ok" and compare the
    // text.
    static QString Sh(const QString &command)
    {
        QProcess sh;
        sh.start("sh", {"-c", command});
        sh.waitForFinished(60000);
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

    // Runs a command under the other user's account, so that what it creates belongs to her and
    // not to root. A failed check leaves only this helper: the test counts as failed, but the
    // caller carries on.
    static void AsAttacker(const QString &command)
    {
        QProcess sh;
        sh.start("runuser", {"-u", Attacker, "--", "sh", "-c", command});
        QVERIFY(sh.waitForFinished(60000));
        QVERIFY2(sh.exitCode() == 0, sh.readAllStandardError().constData());
    }

    // Replaces one package of the served tree, with path relative to the tree. The read permission
    // for others lets a server process under an account other than root's deliver it.
    void Serve(const QString &path, const ZipEntries &entries)
    {
        QVERIFY(WriteZipFixture(m_server.TreeDir() + "/" + path, entries));
        QFile::setPermissions(m_server.TreeDir() + "/" + path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }

    // Puts raw bytes in place of a package, for archives that are damaged or built by hand.
    // Opening for writing empties an existing file but keeps its permissions.
    void ServeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(m_server.TreeDir() + "/" + path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    // A file that cannot be opened gives "<missing>", so a comparison fails with a readable text
    // and an absent file is not mistaken for an empty one.
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // An earlier installer left the install folder open to everyone; another user used it.
    void PlantInOpenInstallFolder()
    {
        // A regular installation comes first, because the other user needs real files to
        // overwrite.
        const Run first = Install({"Kestrel"});
        QCOMPARE(first.exitCode, 0);
        // The capital X adds the execute bit only to folders and to files that already have one,
        // so data files do not become programs.
        Sh("chmod -R a+rwX " + InstallDir);
        // Writing into the existing Kestrel changes its content but leaves root as its owner, so
        // an ownership check alone would not notice it. Planted and Evil, in contrast, belong to
        // the other user. The line breaks of Payload are turned into \n for printf to expand.
        AsAttacker(QString("printf '%1' > %2/Kestrel && printf 'planted' > %2/Fixtures.aeb && mkdir -m 777 %2/Planted && "
                           "ln -s /etc %2/Evil && cp %2/Kestrel %2/Common.zip")
                       .arg(QString(Payload).replace("\n", "\\n"), InstallDir));
    }

    // Sets up one attack by its name from attacks_data. It has to run before Sign, so that changed
    // packages are signed as they are. A name that matches no branch prepares nothing, and its row
    // would then test an ordinary installation, so the spelling in both places must agree.
    void Prepare(const QString &attack)
    {
        if (attack == "foreign temporary folder")
            AsAttacker(QString("mkdir -m 777 /tmp/VxSetupTemp && for s in cleanup postinstall installdrivers; do "
                               "printf '%1' > /tmp/VxSetupTemp/$s.sh; done && chmod -R a+rwx /tmp/VxSetupTemp")
                           .arg(QString(Payload).replace("\n", "\\n")));
        else if (attack == "temporary folder linked to /etc")
            AsAttacker("ln -s /etc /tmp/VxSetupTemp");
        else if (attack == "scripts planted in the runtime and driver packages") {
            // The real runtime entries stay in the package, so the installation can still succeed;
            // the row shows that scripts that came along are not run.
            Serve("Lin/Qt.zip", Runtime + ZipEntries{{"postinstall.sh", Payload, 0100755}, {"cleanup.sh", Payload, 0100755}});
            Serve("Lin/Drivers.zip", {{"libftd2xx.so.1.3.6", "ftdi\n"}, {"libusb-0.1.so.4.4.4", "usb\n"},
                                      {"installdrivers.sh", Payload, 0100755}, {"99-usb.rules", "SUBSYSTEM==\"usb\", MODE=\"0666\"\n"}});
        } else if (attack == "entry climbing out")
            Serve("Common.zip", {{"Fixtures.aeb", "fixtures\n"}, {"../../../../../../etc/vx-escaped", "x"}});
        else if (attack == "absolute entry")
            Serve("Common.zip", {{"Fixtures.aeb", "fixtures\n"}, {"/etc/vx-escaped", "x"}});
        else if (attack == "link pointing out")
            Serve("Common.zip", {{"Evil", "/root", 0120777}, {"Evil/vx-escaped", "x"}});
        else if (attack == "link in one package, file through it in the next") {
            // The link and the file that goes through it arrive in different packages, so checking
            // each entry only against its own archive would not connect them. The row expects
            // Common.zip, the one with the link, among the missing items.
            Serve("Common.zip", {{"Evil", "/root", 0120777}});
            Serve("Firmwares.zip", {{"Evil/vx-escaped", "x"}});
        } else if (attack == "link inside, then a folder in its place") {
            // Here the link's target lies inside the install folder, so it is acceptable. The next
            // package needs a folder of the same name, and the row expects a real folder Evil to
            // take the link's place.
            Serve("Common.zip", {{"Tools/", "", 040755}, {"Evil", "Tools", 0120777}});
            Serve("Firmwares.zip", {{"Evil/vx-inside", "x"}});
        } else if (attack == "device file and setuid program")
            Serve("Lin/Kestrel.zip", {{"Kestrel", Payload, 0104755}, {"tty", "", 0020666}});
        else if (attack == "setuid program")
            Serve("Lin/Kestrel.zip", {{"Kestrel", "#!/bin/sh\necho Kestrel stand-in\n", 0106777}});
        else if (attack == "corrupt package") {
            QByteArray zip = Read(m_server.TreeDir() + "/Lin/Kestrel.zip");
            // A zip entry's local header takes 30 bytes plus the name. With the name Kestrel and
            // no extra field the data starts at 30 + 7 = 37, so byte 40 lies within it; a much
            // longer first name would move the change into the header. The XOR with a nonzero
            // value always alters the byte, and the size stays the same.
            zip[40] = char(zip[40] ^ 0x55);  // inside the first entry's data
            ServeBytes("Lin/Kestrel.zip", zip);
        } else if (attack == "truncated package")
            ServeBytes("Lin/Kestrel.zip", Read(m_server.TreeDir() + "/Lin/Kestrel.zip").left(60));
        else if (attack == "captive portal")
            Sh("find " + m_server.TreeDir() + " -type f -exec sh -c 'printf \"%s\" \"$0\" > \"$1\"' '" + QString(Portal)
               + "' {} \\;");
        else if (attack == "files planted in an open install folder")
            PlantInOpenInstallFolder();
        else if (attack == "links that lead out only together") {
            // The link r lies in a/b/c/d and climbs four levels, which leads exactly to the
            // install folder. Taken alone it does not leave it.
            Serve("Common.zip", {{"Fixtures.aeb", "fixtures\n"}, {"a/b/c/d/r", "../../../..", 0120777}});
            // Read as plain text, four steps up from a/b/c/d/r give a, so the target seems to be
            // a/etc/shadow inside the folder. Followed for real, r is /usr/local/bin/Solvane, four
            // steps up from there is the root, and the target is /etc/shadow. Only resolving the
            // links together shows this.
            Serve("Lin/Kestrel.zip", {{"Kestrel", "a/b/c/d/r/../../../../etc/shadow", 0120777}});
        } else if (attack == "link where the installer goes")
            Serve("Lin/Kestrel.zip", {{"Kestrel", "#!/bin/sh\necho Kestrel\n", 0100755}, {"setup_win_solvane", "Manuals", 0120777}});
        else if (attack == "runtime folder replaced by a link")
            Serve("Lin/Qt.zip", {{"Qt", ".", 0120777}});
        else if (attack == "program replaced by a folder")
            Serve("Lin/Kestrel.zip", {{"Kestrel/", "", 040755}, {"Kestrel/readme", "x"}});
        else if (attack == "install folder linked to /etc in a shared place") {
            AsAttacker("ln -s /etc /var/tmp/Solvane");
            // The Path line of this log is how the rows steer the installer to another install
            // folder; the refusals they expect name the place written here.
            Sh("printf 'Path=/var/tmp/Solvane' > /usr/local/Solvane.log");
        } else if (attack == "install folder with other software in it")
            Sh("printf 'Path=/opt' > /usr/local/Solvane.log");
        else if (attack.startsWith("marker planted by another user")) {
            // An open folder with other software, which root's installation would take over.
            Sh("mkdir -p -m 777 /opt/Shared && chmod 777 /opt/Shared && echo other > /opt/Shared/other.bin && "
               "printf 'Path=/opt/Shared' > /usr/local/Solvane.log");
            // The marker is either a link to a file of root's or a plain file owned by the other
            // user. Neither may make the folder pass for an earlier installation of the product.
            AsAttacker(attack.endsWith("link") ? "ln -s /etc/passwd /opt/Shared/.vxsetup-solvane"
                                               : "touch /opt/Shared/.vxsetup-solvane");
        } else if (attack == "disk full while unpacking")
            QCOMPARE(Sh("mount -t tmpfs -o size=256k,mode=0755 vxfull /usr/local/bin && echo ok"), QString("ok\n"));
        else if (attack.startsWith("archive bomb")) {
            // The staging folder lies beside the install folder: on a small file system here,
            // which a bomb unpacked regardless would fill.
            QCOMPARE(Sh("mount -t tmpfs -o size=256m,mode=0755 vxsmall /usr/local/bin && echo ok"), QString("ok\n"));
            // The entry unpacks to 320 MiB of zeros but packs to very little, so the download
            // itself fits easily. The other bomb claims 800 times 128 MiB, which is 100 GiB, from
            // one shared stretch of data.
            if (attack == "archive bomb: one huge entry")
                Serve("Lin/Kestrel.zip", {{"Kestrel", QByteArray(320 << 20, '\0'), 0100755}});
            else
                ServeBytes("Lin/Kestrel.zip", SharedDataZip(800, 128 << 20));
        }
    }

private slots:
    // Skipping here skips the whole class. The tests delete system folders, add a user and mount
    // file systems, so they must not start on an ordinary machine.
    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see tests/app/program_e2e.sh)");
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        // No /etc/udev/rules.d here (this machine has no udev): the installation makes it.
        const QString out = Sh(QString("mkdir -p /opt/vxhostile && cp %1/setup_win_solvane %2 && "
                                       "chmod 755 /opt/vxhostile %2 && useradd -m %3 && echo ready")
                                   .arg(qEnvironmentVariable("VX_BINARY_DIR"), Program, Attacker));
        // Sh puts error output after standard output, so a warning from one of these commands also
        // fails the setup, not just a command that stops the chain.
        QVERIFY2(out.endsWith("ready\n"), qPrintable(out));
        // Taken after useradd, which rewrites /etc/shadow itself, and before the first attack.
        m_shadowMode = Sh("stat -c '%a %U' /etc/shadow");
    }

    // Each attack starts from a machine without an installation and from the server's own tree.
    void init()
    {
        // Several of these paths may be links to /etc. Without a trailing slash rm removes the
        // link itself and does not enter its target.
        Sh("rm -rf /var/tmp/Solvane /opt/Shared " + InstallDir + " /usr/local/lib/Qt /usr/local/Solvane.log /usr/share/applications/*.desktop "
           "/usr/bin/Kestrel.sh /tmp/VxSetupTemp* /tmp/vx-ran");
        // Brings back the packages that the previous row replaced.
        QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
    }

    void attacks_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("listed");  // the item the closing text lists as missing
        QTest::newRow("foreign temporary folder") << "foreign temporary folder" << 0 << "";
        QTest::newRow("temporary folder linked to /etc") << "temporary folder linked to /etc" << 0 << "";
        QTest::newRow("scripts in packages") << "scripts planted in the runtime and driver packages" << 0 << "";
        QTest::newRow("..") << "entry climbing out" << 4 << "Common.zip";
        QTest::newRow("absolute") << "absolute entry" << 4 << "Common.zip";
        QTest::newRow("symlink out") << "link pointing out" << 4 << "Common.zip";
        QTest::newRow("symlink across packages") << "link in one package, file through it in the next" << 4
                                                 << "Common.zip";
        QTest::newRow("symlink inside replaced") << "link inside, then a folder in its place" << 0 << "";
        QTest::newRow("device file") << "device file and setuid program" << 4 << "Kestrel.zip";
        QTest::newRow("setuid") << "setuid program" << 0 << "";
        QTest::newRow("corrupt") << "corrupt package" << 4 << "Kestrel.zip";
        QTest::newRow("truncated") << "truncated package" << 4 << "Kestrel.zip";
        QTest::newRow("captive portal") << "captive portal" << 2 << "";
        QTest::newRow("planted install folder") << "files planted in an open install folder" << 0 << "";
        QTest::newRow("disk full") << "disk full while unpacking" << 4 << "Setup.zip";
        QTest::newRow("bomb: 320 MiB entry, 256 MiB file system") << "archive bomb: one huge entry" << 4 << "Kestrel.zip";
        QTest::newRow("bomb: 800 entries sharing 128 MiB of zeros")
            << "archive bomb: entries sharing their data" << 4 << "Kestrel.zip";
        // Each link stays inside its own package; only the second one climbs through the first.
        QTest::newRow("links leading out together") << "links that lead out only together" << 4 << "Kestrel.zip";
        QTest::newRow("link at the installer's name") << "link where the installer goes" << 0 << "";
        QTest::newRow("runtime is a link") << "runtime folder replaced by a link" << 4
                                           << "Qt.zip";
        QTest::newRow("program is a folder") << "program replaced by a folder" << 4 << "program Kestrel";
        QTest::newRow("install folder in a shared place") << "install folder linked to /etc in a shared place" << 5
                                                          << "/var/tmp may be changed by users other than root";
        QTest::newRow("folder with other software") << "install folder with other software in it" << 5
                                                    << "/opt holds other files: choose a new or an empty folder";
        QTest::newRow("another user's marker") << "marker planted by another user" << 5
                                               << "/opt/Shared holds other files: choose a new or an empty folder";
        QTest::newRow("marker that is a link") << "marker planted by another user as a link" << 5
                                               << "/opt/Shared holds other files: choose a new or an empty folder";
    }

    void attacks()
    {
        QFETCH(QString, attack);
        QFETCH(int, exitCode);
        QFETCH(QString, listed);
        // A small file system some rows put over /usr/local/bin goes after the checks, also after
        // a failed one.
        const auto unmount = qScopeGuard([]() { Sh("umount /usr/local/bin 2>/dev/null"); });
        Prepare(attack);
        // Signed as it is served: what follows holds behind a valid signature too (a publisher's
        // own tree gone bad, or its key in other hands).
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const Run run = Install({"Kestrel"});
        const QString leftovers = Sh("ls -d /tmp/VxSetupTemp-* /usr/local/bin/.VxSetupStage-* 2>/dev/null");
        QVERIFY2(run.exitCode == exitCode, qPrintable(QString("exit %1\n%2\n%3").arg(run.exitCode).arg(run.out, run.err)));
        for (const QString &path : Forbidden)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path + " exists"));
        QCOMPARE(Sh("stat -c '%a %U' /etc/shadow"), m_shadowMode);
        QVERIFY(!QFileInfo::exists("/etc/Kestrel") && !QFileInfo::exists("/etc/System"));
        if (exitCode == 4)
            QVERIFY2(run.out.contains("WARNING - Missing files :\n\n") && run.out.contains("\n" + listed),
                     qPrintable(run.out));
        if (exitCode == 0) {
            QCOMPARE(run.out, "Installation...\nSuccessfull ( " + InstallDir + " ).\n");
            QVERIFY(QFileInfo("/etc/udev/rules.d/99-usb.rules").isFile());
        }
        if (exitCode == 2)
            QVERIFY2(run.err.contains("unusable"), qPrintable(run.err));
        // Refused before anything of it was written (the check reads the archive's directory only).
        if (attack == "archive bomb: one huge entry")
            QVERIFY2(run.err.contains("Kestrel.zip: needs 384 MiB, "), qPrintable(run.err));
        if (attack == "archive bomb: entries sharing their data")
            QVERIFY2(run.err.contains("Kestrel.zip: entries b000 and b001 share bytes of the archive"), qPrintable(run.err));
        if (exitCode == 5)
            QVERIFY2(run.out.contains("The install folder cannot be used: " + listed), qPrintable(run.out));
        if (listed == "Kestrel.zip") {
            // nothing ties a program into the system that did not arrive whole
            QVERIFY(!QFileInfo::exists("/usr/bin/Kestrel.sh"));
            QVERIFY(!QFileInfo::exists("/usr/share/applications/kestrel.desktop"));
            QVERIFY2(Read(InstallDir + "/Versions.ini").startsWith("Kestrel=\n"), Read(InstallDir + "/Versions.ini").constData());
        }
        // what the installer ran and installed is its own and root's
        QCOMPARE(Sh("find " + InstallDir + " /usr/local/lib/Qt /usr/share/applications ! -type l \\( -perm /7022 -o ! -user root \\) "
                    "-print 2>/dev/null"),
                 QString());
        QCOMPARE(leftovers, QString());
        if (attack == "files planted in an open install folder") {
            // what another user made there is closed to her now
            QVERIFY(QProcess::execute("runuser", {"-u", Attacker, "--", "touch", InstallDir + "/Planted/again"}) != 0);
            QCOMPARE(Sh("/usr/bin/Kestrel.sh").trimmed(), "Kestrel stand-in running from " + InstallDir);
            QCOMPARE(Read(InstallDir + "/Fixtures.aeb"), QByteArray("fixture library\n"));
            QCOMPARE(Sh("stat -c %a " + InstallDir).trimmed(), QString("755"));
        }
        if (attack.startsWith("marker planted by another user"))  // not taken over: untouched
            QCOMPARE(Sh("stat -c '%a %U' /opt/Shared && cat /opt/Shared/other.bin"), QString("777 root\nother\n"));
        if (attack == "link where the installer goes")
            QVERIFY(QFileInfo(InstallDir + "/setup_win_solvane").isFile()
                    && !QFileInfo(InstallDir + "/setup_win_solvane").isSymLink());
        if (attack == "link inside, then a folder in its place")
            QVERIFY(QFileInfo(InstallDir + "/Evil/vx-inside").isFile() && !QFileInfo(InstallDir + "/Evil").isSymLink());
        if (attack == "scripts planted in the runtime and driver packages")
            QVERIFY(QFileInfo("/usr/local/lib/Qt/5.14.2/gcc_64/lib/libQt5Core.so.5").isSymLink());
    }

    // Over HTTPS the server's certificate is checked against the system's trusted authorities:
    // a server whose authority the machine trusts serves the installation, one signed by any
    // other authority is refused like any failed download.
    void httpsChecksTheCertificate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("authority trusted by the system") << true;
        QTest::newRow("unknown authority") << false;
    }

    void httpsChecksTheCertificate()
    {
        QFETCH(bool, trusted);
        TestCa trustedCa, otherCa;
        QVERIFY2(trustedCa.Create(), qPrintable(trustedCa.ErrorText()));
        QVERIFY2(otherCa.Create(), qPrintable(otherCa.ErrorText()));
        const QString added = Sh("cp " + trustedCa.CaCertificate() + " /usr/local/share/ca-certificates/vxtest.crt && "
                                 "update-ca-certificates >/dev/null 2>&1 && echo added");
        QCOMPARE(added, QString("added\n"));
        const TestCa &serverCa = trusted ? trustedCa : otherCa;
        NginxServer https(QFileInfo(m_server.TreeDir()).path());
        https.ServeTls(serverCa.ServerCertificate(), serverCa.ServerKey());
        QVERIFY2(https.Start(), qPrintable(https.ErrorText()));
        const Run run = Install({"Kestrel"}, https.BaseUrl() + "Setup_install/");
        Sh("rm -f /usr/local/share/ca-certificates/vxtest.crt && update-ca-certificates --fresh >/dev/null 2>&1");
        if (trusted) {
            QCOMPARE(run.out, "Installation...\nSuccessfull ( " + InstallDir + " ).\n");
            QCOMPARE(run.exitCode, 0);
        } else {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains("certificate error"), qPrintable(run.err));
            QVERIFY(!QFileInfo::exists(InstallDir));
        }
    }
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
