// scripts/build-release with a key made for this run: the folder it fills, and its Linux
// program (on the Windows stand-in, against nginx) taking a tree signed with that key and
// refusing one signed with the repository's test key, which the build of the tests trusts; its
// Debian package, installed by apt-get in a minimal Debian root and run there (as root).
#include "common/NginxServer.h"
#include "common/StandInRun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestBuildRelease : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;  // key files, out/, the served tree www/, tmp/ and cwd/ of the runs
    std::unique_ptr<NginxServer> m_server;
    QString m_keyId;  // of the fresh key, from the openssl command
    int m_roots = 0;

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    static Run Execute(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                       const QString &folder = QString(), int timeoutMs = 120000)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.start(program, args);
        process.closeWriteChannel();
        process.waitForFinished(timeoutMs);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    static QProcessEnvironment Environment() { return QProcessEnvironment::systemEnvironment(); }

    QString Out() const { return m_work.path() + "/out"; }
    QString Tree() const { return m_work.path() + "/www"; }

    static bool Shell(const QString &script)
    {
        return QProcess::execute("sh", {"-c", script}) == 0;
    }

    // The tree with the release's Linux installer in Lin/Setup.zip, signed with KEYFILE by the
    // release's tool.
    bool WriteTree(const QString &keyFile)
    {
        const QString binary = qEnvironmentVariable("VX_BINARY_DIR");
        QProcessEnvironment env = Environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return QProcess::execute("rm", {"-rf", Tree()}) == 0
               && Execute(binary + "/tools/sample_repo", {Tree(), "--setup", Out() + "/setup_win_tenebra"}, env).exitCode == 0
               && QFile::remove(Tree() + "/Setup_install/Lin/Setup.zip")
               && QFile::copy(Out() + "/Lin/Setup.zip", Tree() + "/Setup_install/Lin/Setup.zip")
               && Execute(Out() + "/vxsetup-publish", {"sign", Tree(), "--key", keyFile}, env).exitCode == 0
               && QProcess::execute("chmod", {"-R", "a+rX", Tree()}) == 0;
    }

    // A Windows root of its own whose stand-in counts the sample driver installer as signed.
    QString NewRoot()
    {
        const QString root = m_work.path() + QString("/root-%1").arg(m_roots++);
        return MakeRootTrustingDrivers(root, Tree() + "/Setup_install/Win/Drivers.zip") ? root : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_work.path() + "/tmp") && QDir().mkpath(m_work.path() + "/cwd"));
        // nginx's workers may run as another user: they pass through to the served tree.
        QVERIFY(QFile::setPermissions(m_work.path(), QFile::permissions(m_work.path()) | QFile::ExeOther | QFile::ExeGroup));
        const QString key = m_work.path() + "/release.pem";
        const Run keygen = Execute(qEnvironmentVariable("VX_BINARY_DIR") + "/tools/vxsetup-publish", {"keygen", key},
                                   Environment());
        QCOMPARE(keygen.exitCode, 0);
        QFile publicKeys(m_work.path() + "/release.pub");
        QVERIFY(publicKeys.open(QIODevice::WriteOnly));
        publicKeys.write("# the release key of this run\n" + keygen.out.toLatin1());
        publicKeys.close();
        QProcess openssl;
        openssl.start("sh", {"-c", "openssl pkey -in \"$1\" -pubout -outform DER | tail -c 32 | sha256sum | cut -c1-16",
                             "sh", key});
        QVERIFY(openssl.waitForFinished());
        m_keyId = QString::fromLatin1(openssl.readAllStandardOutput().trimmed());
        QCOMPARE(m_keyId.size(), 16);

        // The release build is kept in the build folder between runs: a later run rebuilds the
        // one source the new key changes.
        QProcessEnvironment env = Environment();
        env.insert("VX_RELEASE_BUILD", qEnvironmentVariable("VX_BINARY_DIR") + "/tests/release-build-" + QString::number(getuid()));
        env.insert("VX_JOBS", "4");
        // Under the umask an ordinary user's login gets on Debian (group-writable): what the
        // release holds must not take it on.
        const Run build = Execute("sh",
                                  {"-c", "umask 002 && exec \"$0\" \"$@\"",
                                   qEnvironmentVariable("VX_SOURCE_DIR") + "/scripts/build-release", "--keys",
                                   publicKeys.fileName(), "--brand", "tenebra", "--out", Out()},
                                  env, QString(), 1500000);
        QVERIFY2(build.exitCode == 0, qPrintable(build.err));
        QCOMPARE(build.out, "Built in " + Out() + ", trusting key id " + m_keyId
                                + ":\n  Lin/Setup.zip\n  setup_win_tenebra\n  vxsetup-publish\n  vxsetup_1.0_amd64.deb\n"
                                  "  trust-keys.pub\n");
        QProcess unzip;
        unzip.start("unzip", {"-Z1", Out() + "/Lin/Setup.zip"});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.readAllStandardOutput(), QByteArray("Setup\n"));
        QVERIFY(Shell("cmp '" + Out() + "/trust-keys.pub' '" + publicKeys.fileName() + "'"));
        QProcess modes;
        modes.start("sh", {"-c", "cd \"$1\" && find . -printf '%m %P\\n' | LC_ALL=C sort -k2", "sh", Out()});
        QVERIFY(modes.waitForFinished());
        QCOMPARE(QString::fromUtf8(modes.readAllStandardOutput()),
                 QString("755 \n755 Lin\n644 Lin/Setup.zip\n755 setup_win_tenebra\n644 trust-keys.pub\n"
                         "755 vxsetup-publish\n644 vxsetup_1.0_amd64.deb\n"));

        m_server = std::make_unique<NginxServer>(Tree());
        QVERIFY(QDir().mkpath(Tree()));
        QVERIFY2(m_server->Start(), qPrintable(m_server->ErrorText()));
    }

    void cleanupTestCase()
    {
        m_server.reset();
        QCOMPARE(QDir(m_work.path() + "/tmp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void releaseProgramAgainstTrees_data()
    {
        QTest::addColumn<QString>("signedWith");  // "release" or "test"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");       // on the program's standard error
        QTest::addColumn<QString>("checkLine");  // the release tool's check says about Lin/Setup.zip
        QTest::newRow("the release key") << "release" << 0
                                         << "Verified: every item installed matched the server's signed manifest"
                                         << "Lin/Setup.zip: Setup trusts the key that signed the tree (key id KEYID)\n";
        QTest::newRow("the test key") << "test" << 2
                                      << "Start-up failed: the server's manifest is signed by an unknown key (key id "
                                         "1601fe2888266282)\n"
                                      << "Lin/Setup.zip: Setup does not trust the key that signed the tree (key id "
                                         "1601fe2888266282; it trusts key id KEYID)";
    }

    void releaseProgramAgainstTrees()
    {
        QFETCH(QString, signedWith);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(QString, checkLine);
        // The tool signs only with a key file its owner alone may read.
        const QString keyFile = m_work.path() + (signedWith == "release" ? "/release.pem" : "/test-signing-key.pem");
        if (!QFileInfo::exists(keyFile))
            QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/test-signing-key.pem", keyFile)
                    && QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(WriteTree(keyFile));
        const Run check = Execute(Out() + "/vxsetup-publish", {"check", Tree()}, Environment());
        const QString expectedCheck = checkLine.replace("KEYID", m_keyId);
        QVERIFY2(check.out.contains(expectedCheck) || check.err.contains(expectedCheck), qPrintable(check.out + check.err));
        QCOMPARE(check.exitCode, exitCode == 0 ? 0 : 1);

        const QString root = NewRoot();
        QVERIFY(!root.isEmpty());
        QProcessEnvironment env = Environment();
        env.insert("VXSETUP_PLATFORM", "windows");
        env.insert("VXSETUP_WINDOWS_ROOT", root);
        env.insert("TMPDIR", m_work.path() + "/tmp");
        const Run run = Execute(Out() + "/setup_win_tenebra", {"--server", m_server->BaseUrl() + "Setup_install", "Kestrel"},
                                env, m_work.path() + "/cwd");
        QVERIFY2(run.err.contains(line), qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(QFileInfo::exists(root + "/C/Tenebra/Kestrel.exe"), exitCode == 0);
    }

    // --channel builds installers of another channel (in the kept build folders, so a run
    // without it must go back to stable): the beta program refuses the stable tree by name.
    void otherChannel()
    {
        const QString pub = m_work.path() + "/release.pub";
        QProcessEnvironment env = Environment();
        env.insert("VX_RELEASE_BUILD", qEnvironmentVariable("VX_BINARY_DIR") + "/tests/release-build-" + QString::number(getuid()));
        env.insert("VX_JOBS", "4");
        const QString script = qEnvironmentVariable("VX_SOURCE_DIR") + "/scripts/build-release";
        const Run wrong = Execute(script, {"--keys", pub, "--channel", "Beta 2", "--out", Out() + "-beta"}, env);
        QCOMPARE(wrong.exitCode, 2);
        QCOMPARE(wrong.err.section('\n', 0, 0), QString("scripts/build-release: --channel: 'Beta 2' is not a channel "
                                                        "name (lower-case letters, digits, . _ -, at most 32)"));
        const Run build = Execute(script, {"--keys", pub, "--brand", "tenebra", "--channel", "beta", "--out",
                                           Out() + "-beta"}, env, QString(), 1500000);
        QVERIFY2(build.exitCode == 0, qPrintable(build.err));
        QVERIFY(WriteTree(m_work.path() + "/release.pem"));  // the stable tree, signed with the release key
        const QString root = NewRoot();
        QVERIFY(!root.isEmpty());
        QProcessEnvironment run = Environment();
        run.insert("VXSETUP_PLATFORM", "windows");
        run.insert("VXSETUP_WINDOWS_ROOT", root);
        run.insert("TMPDIR", m_work.path() + "/tmp");
        const Run beta = Execute(Out() + "-beta/setup_win_tenebra",
                                 {"--server", m_server->BaseUrl() + "Setup_install", "Kestrel"}, run, m_work.path() + "/cwd");
        QVERIFY2(beta.err.contains("Start-up failed: the server's manifest is for the channel \"stable\"; this "
                                   "installer takes \"beta\" only\n"),
                 qPrintable(beta.err));
        QCOMPARE(beta.exitCode, 2);
    }

    // What the package depends on is what dpkg-shlibdeps found; in a root of Debian's minimal
    // packages, where a library it forgot would be missing, apt-get installs it and the
    // installer installs Kestrel from the tree signed with the release key.
    void debianPackage()
    {
        const QString deb = Out() + "/vxsetup_1.0_amd64.deb";
        QProcess fields;
        fields.start("dpkg-deb", {"-f", deb, "Package", "Version", "Architecture", "Depends", "Recommends"});
        QVERIFY(fields.waitForFinished());
        QCOMPARE(QString::fromUtf8(fields.readAllStandardOutput()),
                 QString("Package: vxsetup\nVersion: 1.0\nArchitecture: amd64\n"
                         "Depends: libbz2-1.0, libc6 (>= 2.34), libcurl4 (>= 7.16.3), libgcc-s1 (>= 3.0), "
                         "liblzma5 (>= 5.1.1alpha+20120614), libqt5core5a (>= 5.15.1), "
                         "libqt5gui5 (>= 5.14.1) | libqt5gui5-gles (>= 5.14.1), libqt5network5 (>= 5.8.0), "
                         "libqt5widgets5 (>= 5.14.1), libssl3 (>= 3.0.0), libstdc++6 (>= 11), zlib1g (>= 1:1.1.4)\n"
                         "Recommends: sudo\n"));
        QProcess contents;
        contents.start("sh", {"-c", "dpkg-deb -c \"$1\" | awk '{ print $1, $6 }'", "sh", deb});
        QVERIFY(contents.waitForFinished());
        QCOMPARE(QString::fromUtf8(contents.readAllStandardOutput()),
                 QString("drwxr-xr-x ./usr/\ndrwxr-xr-x ./usr/bin/\n-rwxr-xr-x ./usr/bin/setup_win_tenebra\n"
                         "-rwxr-xr-x ./usr/bin/vxsetup-publish\n"));
        if (geteuid() != 0)
            QSKIP("needs root (a chroot with /proc of its own)");

        QVERIFY(WriteTree(m_work.path() + "/release.pem"));
        const QString root = m_work.path() + "/debian";
        const Run run = Execute(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/tools/deb_root.sh",
                                {qEnvironmentVariable("VX_BINARY_DIR") + "/tests/deb-root", root, deb, "env",
                                 "XDG_RUNTIME_DIR=/tmp", "setup_win_tenebra", "--server",
                                 m_server->BaseUrl() + "Setup_install/", "Kestrel"},
                                Environment(), QString(), 900000);
        QVERIFY2(run.exitCode == 0, qPrintable(QString::number(run.exitCode) + "\n" + run.out + run.err));
        QVERIFY2(run.out.startsWith("Installation...\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("Verified: every item installed matched the server's signed manifest"), qPrintable(run.err));
        QVERIFY(QFileInfo(root + "/usr/local/bin/Tenebra/Kestrel").isExecutable());
        QCOMPARE(QFileInfo(root + "/usr/bin/Kestrel.sh").symLinkTarget(), QString("/usr/local/bin/Tenebra/Kestrel.sh"));
        // The menu folder is not there on such a machine: the installation makes it.
        QVERIFY(QFileInfo::exists(root + "/usr/share/applications/kestrel.desktop"));
    }
};

QTEST_GUILESS_MAIN(TestBuildRelease)
#include "tst_buildrelease.moc"
