// The publisher's tool (vxsetup-publish) on sample trees: its key pair, its check of a tree and
// its signature, the last two checked by sha256sum and the openssl command, not by the
// project's own verifying code.
#include "download/CEd25519Key.h"
#include "download/CKeyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPublish : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    int m_trees = 0;

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    static Run Tool(const QStringList &args, const QString &folder = QString())
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(qEnvironmentVariable("VX_BINARY_DIR") + "/tools/vxsetup-publish", args);
        process.waitForFinished(120000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    static QString Fixture(const QString &name)
    {
        return qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/" + name;
    }

    // The repository's test key, copied for the owner alone (the tool refuses any other mode),
    // with its serial counter beside it.
    QString TestKey() const { return m_work.path() + "/keys/test-signing-key.pem"; }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The manifest's "serial N" line as a number.
    static qint64 SerialOf(const QString &tree)
    {
        return Read(tree + "/Setup_install/Manifest.txt").split('\n').value(1).mid(7).toLongLong();
    }

    bool SignWithOpenssl(const QString &tree, qint64 serial, const QString &expires)
    {
        return QProcess::execute(Fixture("sign-with-openssl.sh"), {tree + "/Setup_install", Fixture("test-signing-key.pem"),
                                                                   QString::number(serial), expires}) == 0;
    }

    // A fresh unsigned sample tree; returns the folder that holds Setup_install/.
    QString NewTree()
    {
        const QString tree = m_work.path() + QString("/tree-%1").arg(m_trees++);
        const QString binary = qEnvironmentVariable("VX_BINARY_DIR");
        const int code = QProcess::execute(binary + "/tools/sample_repo", {tree, "--setup", binary + "/setup_win_solvane"});
        return code == 0 ? tree : QString();
    }

    static bool Shell(const QString &script, const QString &folder)
    {
        QProcess shell;
        shell.setWorkingDirectory(folder);
        shell.start("sh", {"-c", script});
        return shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_work.path() + "/keys"));
        QVERIFY(QFile::copy(Fixture("test-signing-key.pem"), TestKey()));
        QVERIFY(QFile::setPermissions(TestKey(), QFile::ReadOwner | QFile::WriteOwner));
    }

    void init() { QFile::remove(TestKey() + ".serial"); }

    void keygenWritesPrivateKeyForOwnerOnly()
    {
        const QString keyFile = m_work.path() + "/vendor.key";
        const Run run = Tool({"keygen", keyFile});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QFileInfo(keyFile).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);  // 0600
        QVERIFY2(QRegularExpression("^[A-Za-z0-9+/]{43}=\n$").match(run.out).hasMatch(), qPrintable(run.out));
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray pem = key.readAll();
        QCOMPARE(CEd25519Key::FromPrivatePem(pem).PublicLine() + "\n", run.out);
        // Never over an existing key.
        const Run again = Tool({"keygen", keyFile});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.startsWith("vxsetup-publish: cannot create " + keyFile + ": File exists"), qPrintable(again.err));
        key.seek(0);
        QCOMPARE(key.readAll(), pem);
    }

    void signedTreeVerifiesWithoutOurCode()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const Run run = Tool({"sign", tree, "--key", TestKey(), "--expires", "10"});
        QCOMPARE(run.exitCode, 0);
        const QString root = tree + "/Setup_install";
        QVERIFY(Shell("openssl pkey -in '" + TestKey() + "' -pubout > ../public.pem && openssl pkeyutl -verify -pubin "
                      "-inkey ../public.pem -rawin -in Manifest.txt -sigfile Manifest.txt.sig",
                      root));
        // Every file is listed with its digest and size; the lines are what sha256sum checks.
        QVERIFY(Shell("tail -n +6 Manifest.txt | awk '{ print $1 \"  \" substr($0, index($0, $3)) }' | sha256sum -c --quiet "
                      "&& [ $(tail -n +6 Manifest.txt | wc -l) -eq $(find . -type f ! -name 'Manifest.txt*' | wc -l) ]",
                      root));
        QFile manifest(root + "/Manifest.txt");
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = manifest.readAll().split('\n');
        QCOMPARE(lines[0], QByteArray("vxsetup-manifest 1"));
        QCOMPARE(lines[3], QByteArray("key 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913"));
        QCOMPARE(lines[4], QByteArray("channel stable"));
        QVERIFY(lines.contains("daac1b0fa0c71494e0cd86f28c0f81ef61b36f4e37b460e369d88be92e9a2391 35 Firmwares.ini"));
        QVERIFY(lines[2].startsWith("expires " + QDateTime::currentDateTimeUtc().addDays(10).toString("yyyy-MM-dd").toLatin1()));
        // A later signature has a higher serial, however fast it follows.
        const qint64 first = lines[1].mid(7).toLongLong();
        QVERIFY(first >= QDateTime::currentSecsSinceEpoch() - 600);
        QCOMPARE(Tool({"sign", tree, "--key", TestKey()}).exitCode, 0);
        QFile again(root + "/Manifest.txt");
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll().split('\n')[1], "serial " + QByteArray::number(first + 1));
    }

    // What the tool refuses to sign, and says why; the published manifest stays as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("setup");    // shell commands in Setup_install/; KEY is the key file
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");  // the last line on standard error; ROOT is Setup_install/
        const QString refused = "vxsetup-publish: not signed: ";
        const QString afresh = " (remove ROOT/Manifest.txt and its .sig to sign afresh)";
        QTest::newRow("a private key inside the tree")
            << "cp KEY OEM/solvane/signing.pem" << QStringList() << 1
            << refused + "OEM/solvane/signing.pem: a PEM file (a key or a certificate) is never published; move it out of the tree";
        QTest::newRow("a PEM file under another name")
            << "openssl req -x509 -key KEY -subj /CN=x -days 1 -out Win/readme.txt 2>/dev/null" << QStringList() << 1
            << refused + "Win/readme.txt: a PEM file (a key or a certificate) is never published; move it out of the tree";
        QTest::newRow("a key file others can read") << "chmod 640 KEY" << QStringList() << 1
                                                    << refused + "others may read or change the key file KEY (mode 0640): "
                                                                 "chmod 600 it, and make a new key if anyone else could have read it";
        QTest::newRow("valid for 31 days") << "" << QStringList{"--expires", "31"} << 2
                                           << "vxsetup-publish: --expires is at most 30 days (installers refuse a manifest "
                                              "valid for longer): publish it again with refresh instead";
        QTest::newRow("valid until the integer ends") << "" << QStringList{"--expires", "2147483647"} << 2
                                                      << "vxsetup-publish: --expires is at most 30 days (installers refuse a "
                                                         "manifest valid for longer): publish it again with refresh instead";
        QTest::newRow("an unsigned old manifest with a huge serial")
            << "printf 'vxsetup-manifest 1\\nserial 999999999999999999\\nexpires 2099-01-01T00:00:00Z\\nkey %s\\nchannel stable\\n' "
               "1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913 > Manifest.txt && head -c 64 /dev/zero > Manifest.txt.sig"
            << QStringList() << 1 << refused + "the published manifest is not this key's: does not match its signature" + afresh;
        QTest::newRow("an old manifest of another key")
            << "../../sign.sh . " + Fixture("other-signing-key.pem") + " 5 2099-01-01T00:00:00Z" << QStringList() << 1
            << refused + "the published manifest is not this key's: is signed by an unknown key (key id 2bd235bcfcc03150)" + afresh;
        QTest::newRow("an old serial 40 days ahead")
            << "../../sign.sh . KEY AHEAD40 2099-01-01T00:00:00Z" << QStringList() << 1
            << refused + "the published manifest's serial AHEAD40 lies more than 30 days past this computer's clock" + afresh;
        QTest::newRow("a key the tree's key list does not name")
            << Fixture("sign-keylist-with-openssl.sh") + " Keys.txt 1 1 'root KEY:root-a\nsign KEY:other-signing-key "
                   "2099-01-01T00:00:00Z' " + Fixture("test-signing-key.pem")
            << QStringList() << 1
            << refused + "the key list (version 1) does not name this key as a valid signing key (key id "
                         "1601fe2888266282): installers would refuse the manifest";
        QTest::newRow("a garbled serial counter") << "printf 12x > KEY.serial" << QStringList() << 1
                                                  << refused + "the serial counter KEY.serial is unreadable";
    }

    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString root = tree + "/Setup_install";
        const QString ahead40 = QString::number(QDateTime::currentSecsSinceEpoch() + 40 * 86400);
        QVERIFY(QFile::link(Fixture("sign-with-openssl.sh"), tree + "/../sign.sh") || QFileInfo::exists(tree + "/../sign.sh"));
        // KEY: the key file; "KEY:NAME" is the key list script's own word.
        QVERIFY(Shell(QString(setup).replace(QRegularExpression("\\bKEY\\b(?!:)"), TestKey()).replace("AHEAD40", ahead40),
                      root));
        const QByteArray before = Read(root + "/Manifest.txt");
        const Run run = Tool(QStringList{"sign", tree, "--key", TestKey()} + options);
        QFile::setPermissions(TestKey(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts).value(-1, run.err.split('\n', Qt::SkipEmptyParts).last()),
                 QString(message).replace("ROOT", root).replace("KEY", TestKey()).replace("AHEAD40", ahead40));
        QCOMPARE(Read(root + "/Manifest.txt"), before);
    }

    // A tree named by a relative path lists its items below Setup_install/, as by its full path.
    void relativeTreePath()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const Run run = Tool({"sign", ".", "--key", TestKey()}, tree);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines = Read(tree + "/Setup_install/Manifest.txt").split('\n');
        QVERIFY(lines.contains("daac1b0fa0c71494e0cd86f28c0f81ef61b36f4e37b460e369d88be92e9a2391 35 Firmwares.ini"));
        for (const QByteArray &line : lines.mid(5))
            QVERIFY2(!line.contains(" Setup_install/") && !line.contains(" ./"), line.constData());
    }

    // The serial signed is above every serial this key signed before, whatever the clock says:
    // the published manifest's (made here by the openssl command) and the counter's.
    void serialAbovePublished_data()
    {
        QTest::addColumn<qint64>("publishedAhead");  // seconds past now; 0: none published
        QTest::addColumn<qint64>("counterAhead");    // seconds past now; 0: no counter
        QTest::addColumn<qint64>("expectedAhead");   // the serial signed, seconds past now (at least)
        QTest::addColumn<bool>("clockWarning");
        QTest::newRow("published two days ahead: this clock is behind") << qint64(2 * 86400) << qint64(0)
                                                                        << qint64(2 * 86400 + 1) << true;
        QTest::newRow("published an hour ahead: no warning") << qint64(3600) << qint64(0) << qint64(3601) << false;
        QTest::newRow("the manifest lost, the counter ahead") << qint64(0) << qint64(1000) << qint64(1001) << false;
        QTest::newRow("published a day ago: the clock's time") << qint64(-86400) << qint64(0) << qint64(0) << false;
    }

    void serialAbovePublished()
    {
        QFETCH(qint64, publishedAhead);
        QFETCH(qint64, counterAhead);
        QFETCH(qint64, expectedAhead);
        QFETCH(bool, clockWarning);
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const qint64 start = QDateTime::currentSecsSinceEpoch();
        if (publishedAhead != 0)
            QVERIFY(SignWithOpenssl(tree, start + publishedAhead, "2099-01-01T00:00:00Z"));
        if (counterAhead != 0) {
            QFile counter(TestKey() + ".serial");
            QVERIFY(counter.open(QIODevice::WriteOnly));
            counter.write(QByteArray::number(start + counterAhead) + "\n");
        }
        const Run run = Tool({"sign", tree, "--key", TestKey()});
        const qint64 end = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(run.exitCode, 0);
        const qint64 serial = SerialOf(tree);
        if (expectedAhead != 0)
            QCOMPARE(serial, start + expectedAhead);
        else
            QVERIFY2(serial >= start && serial <= end, qPrintable(QString::number(serial)));
        QCOMPARE(Read(TestKey() + ".serial"), QByteArray::number(serial) + "\n");
        QCOMPARE(run.err.contains(QRegularExpression(
                     "^vxsetup-publish: warning: this computer's clock \\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC\\) is "
                     "more than a day behind the published manifest \\(serial " + QString::number(start + publishedAhead)
                     + "\\); check the clock\n$")),
                 clockWarning);
    }

    // The channel is named once and stays with the tree: a later sign without --channel, and
    // refresh, keep it.
    void channelStaysWithTheTree()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString manifest = tree + "/Setup_install/Manifest.txt";
        QCOMPARE(Tool({"sign", tree, "--key", TestKey(), "--channel", "beta"}).exitCode, 0);
        QCOMPARE(Read(manifest).split('\n').value(4), QByteArray("channel beta"));
        QCOMPARE(Tool({"sign", tree, "--key", TestKey()}).exitCode, 0);
        QCOMPARE(Read(manifest).split('\n').value(4), QByteArray("channel beta"));
        QCOMPARE(Tool({"refresh", tree, "--key", TestKey()}).exitCode, 0);
        QCOMPARE(Read(manifest).split('\n').value(4), QByteArray("channel beta"));
        const Run wrong = Tool({"sign", tree, "--key", TestKey(), "--channel", "Beta 2"});
        QCOMPARE(wrong.exitCode, 1);
        QCOMPARE(wrong.err, "vxsetup-publish: not signed: \"Beta 2\" is not a channel name (lower-case letters, digits, "
                            ". _ -, at most 32)\n");
    }

    // The key list commands grow the chain one signed list at a time; what installers would
    // refuse is refused, and a published manifest the new list leaves out is named.
    void keyListCommands()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString keys = tree + "/Setup_install/Keys.txt";
        const QString rootA = m_work.path() + "/keys/root-a.pem";
        QVERIFY(QFile::exists(rootA) || QFile::copy(Fixture("root-a.pem"), rootA));
        QVERIFY(QFile::setPermissions(rootA, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(Tool({"sign", tree, "--key", TestKey()}).exitCode, 0);  // a manifest of the root key
        const Run first = Tool({"keylist", tree, "--root", TestKey(), "--sign-key", Fixture("other-signing-key.pub"),
                                "--next-root", Fixture("root-a.pub")});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, tree + "/Setup_install/Keys.txt: key list version 1\n");
        QCOMPARE(first.err, "vxsetup-publish: warning: the server's manifest is signed by a key the server's key list "
                            "(version 1) does not name (key id 1601fe2888266282): sign the tree again with a key the "
                            "list names, or installers refuse it\n");
        // The list's signature, checked by the openssl command.
        QVERIFY(Shell("grep -v '^signature ' Keys.txt > body && grep '^signature ' Keys.txt | cut -d' ' -f2 | base64 -d "
                      "> sig && openssl pkey -in '" + TestKey() + "' -pubout > root.pem && openssl pkeyutl -verify "
                      "-pubin -inkey root.pem -rawin -in body -sigfile sig >/dev/null && rm body sig root.pem",
                      tree + "/Setup_install"));
        const QString other = "ZbZ9ILsjK4I7bgesxbPP8Es1GcQKWCcV0+NQk8G06HU=";
        const QString rootALine = "YkJG4g6wdQsZTyoluIujTarWXxfKyzh/6M/pbs+h/MI=";
        const QList<QByteArray> lines = Read(keys).split('\n');
        QCOMPARE(lines.mid(0, 4), (QList<QByteArray>{"vxsetup-keys 1", "version 1", "threshold 1", "root " + rootALine.toLatin1()}));
        QVERIFY(lines[4].startsWith("sign " + other.toLatin1() + " "));
        // Only the roots the list before names sign the next one.
        const Run wrongRoot = Tool({"rotate", tree, "--sign-key", Fixture("new-signing-key.pub"), "--root", TestKey()});
        QCOMPARE(wrongRoot.exitCode, 1);
        QCOMPARE(wrongRoot.err, "vxsetup-publish: no key list written: the root keys given cannot sign the next list: "
                                "key list is not signed by its root keys (list 1 of the chain: 0 of the 1 signatures it "
                                "needs)\n");
        QCOMPARE(Tool({"rotate", tree, "--sign-key", Fixture("new-signing-key.pub"), "--root", rootA}).exitCode, 0);
        const Run revoke = Tool({"revoke", tree, "2bd235bcfcc03150e68c36f8cb9c8727e9e3715fec4e8df303f03ef6699eaca4",
                                 "--root", rootA});
        QCOMPARE(revoke.exitCode, 0);
        const Run none = Tool({"revoke", tree, "29785c1754d5ba89d83aed6e027684cf1db61ce198cd1b9205a0448b4964f417",
                               "--root", rootA});
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.err, "vxsetup-publish: no key list written: the new list would name no signing key (give one "
                           "with --sign-key)\n");
        // As installers built with the test key as their root walk it.
        CKeyList chain;
        QCOMPARE(chain.Load(Read(keys), {CEd25519Key::FromPrivatePem(Read(TestKey())).PublicLine()}, 1, -1), QString());
        QCOMPARE(chain.Version(), qint64(3));
        QCOMPARE(chain.Revoked(), (QSet<QByteArray>{"2bd235bcfcc03150e68c36f8cb9c8727e9e3715fec4e8df303f03ef6699eaca4"}));
        QCOMPARE(chain.SigningKeys(QDateTime::currentDateTimeUtc()),
                 QStringList{CEd25519Key::FromPrivatePem(Read(Fixture("new-signing-key.pem"))).PublicLine()});
    }

    // refresh signs the published items again, a new serial and expiry, even after the
    // published manifest expired; a file changed since is still listed as it was signed.
    void refreshKeepsTheItems()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString root = tree + "/Setup_install";
        const Run none = Tool({"refresh", tree, "--key", TestKey()});
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.err, "vxsetup-publish: not signed: the tree holds no manifest to refresh (sign it first)\n");
        const qint64 published = QDateTime::currentSecsSinceEpoch() - 86400;
        QVERIFY(SignWithOpenssl(tree, published, "2020-01-01T00:00:00Z"));
        const QList<QByteArray> before = Read(root + "/Manifest.txt").split('\n');
        QVERIFY(Shell("printf changed > Firmwares.ini", root));
        const Run run = Tool({"refresh", tree, "--key", TestKey(), "--expires", "2"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> after = Read(root + "/Manifest.txt").split('\n');
        QVERIFY(after.contains("daac1b0fa0c71494e0cd86f28c0f81ef61b36f4e37b460e369d88be92e9a2391 35 Firmwares.ini"));
        QCOMPARE(after.mid(4), before.mid(4));  // the channel too
        QVERIFY(SerialOf(tree) > published);
        QVERIFY(after[2].startsWith("expires " + QDateTime::currentDateTimeUtc().addDays(2).toString("yyyy-MM-dd").toLatin1()));
        QVERIFY(Shell("openssl pkey -in '" + TestKey() + "' -pubout > ../public.pem && openssl pkeyutl -verify -pubin "
                      "-inkey ../public.pem -rawin -in Manifest.txt -sigfile Manifest.txt.sig",
                      root));
    }

    // One fault per platform and kind, each named on its line; such a tree is not signed.
    void checkNamesEveryProblem()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString root = tree + "/Setup_install";
        QVERIFY(Shell("rm Lin/Orbis.zip Mac/Nimbus.zip Win/Vesper_Data.zip OEM/tenebra/logo.png"
                      " && cp Win/Orbis.zip Win/Kestrel.zip && head -c 100 Mac/QUILL.zip > q && mv q Mac/QUILL.zip"
                      " && printf 'Kestrl=3.2\\n' >> Versions.ini && ln -s /etc Win/etc"
                      " && rm Win/CorvinTool.zip && mkdir t && printf MZ > t/CorvinTool.exe && seq 1 999 > t/notes.txt"
                      // 7z stores what it cannot shrink: the two bytes of CorvinTool.exe stay readable.
                      " && (cd t && 7z a -tzip -mm=LZMA ../Win/CorvinTool.zip CorvinTool.exe notes.txt >/dev/null) && rm -r t",
                      root));
        QCOMPARE(Tool({"check", tree}).exitCode, 1);
        const QStringList expected = {
            "Win/etc: is a link",
            "Versions.ini: \"Kestrl=3.2\" names no known application",
            "Lin/Orbis.zip: is missing",
            "Mac/QUILL.zip: not a ZIP file",
            "Mac/Nimbus.zip: is missing",
            "Win/Kestrel.zip: holds no \"Kestrel.exe\" at its top level",
            "Win/Vesper_Data.zip: is missing",
            "Win/CorvinTool.zip: entry notes.txt uses LZMA (method 14), which this installer cannot unpack; repack it with deflate",
            "OEM/tenebra/logo.png: is missing",
        };
        QCOMPARE(Tool({"check", tree}).err.split('\n', Qt::SkipEmptyParts), expected);
        const Run sign = Tool({"sign", tree, "--key", TestKey()});
        QCOMPARE(sign.exitCode, 1);
        QVERIFY(sign.err.endsWith("vxsetup-publish: not signed: the tree has problems (see above)\n"));
        QVERIFY(!QFileInfo::exists(root + "/Manifest.txt"));
    }

    void checkAcceptsTheSampleTree()
    {
        const QString tree = NewTree();
        const Run run = Tool({"check", tree});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, tree + ": ready for the installer\n");
    }
};

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
