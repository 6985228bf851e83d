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

    // A private copy of a fixture key (the tool signs only with a key its owner alone may read).
    QString PrivateKey(const QString &fixture) const
    {
        const QString copy = m_work.path() + "/keys/" + fixture;
        if (!QFileInfo::exists(copy) && QFile::copy(Fixture(fixture), copy))
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }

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


    static QStringList Lines(const QString &text) { return text.split('\n', Qt::SkipEmptyParts); }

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
        // A usage error names the fault first, then the usage; a refusal ends with its reason.
        const QStringList errLines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(exitCode == 2 ? errLines.value(0) : errLines.value(errLines.size() - 1),
                 QString(message).replace("ROOT", root).replace("KEY", TestKey()).replace("AHEAD40", ahead40));
        QCOMPARE(Read(root + "/Manifest.txt"), before);
    }

    // A tree named by a relative path lists its items below Setup_install/, as by its full path.
    void relativeTreePath()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString name = QFileInfo(tree).fileName();
        QCOMPARE(Tool({"sign", name, "--key", TestKey()}, m_work.path()).exitCode, 0);
        QFile manifest(tree + "/Setup_install/Manifest.txt");
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QVERIFY(manifest.readAll().split('\n').contains(
            "daac1b0fa0c71494e0cd86f28c0f81ef61b36f4e37b460e369d88be92e9a2391 35 Firmwares.ini"));
        const Run check = Tool({"check", name}, m_work.path());
        QVERIFY2(check.exitCode == 0, qPrintable(check.err));
        QVERIFY2(check.out.endsWith(name + ": ready for the installer (Lin, Mac, Win; serial "
                                    + QString::number(SerialOf(tree)) + ")\n"),
                 qPrintable(check.out));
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
        QCOMPARE(lines.mid(0, 3), (QList<QByteArray>{"vxsetup-keys 1", "version 1", "threshold 1"}));
        // The list itself is good for 365 days by default.
        const QDateTime listExpires = QDateTime::fromString(QString::fromLatin1(lines[3].mid(8)), Qt::ISODate);
        QVERIFY2(lines[3].startsWith("expires ") && lines[3].endsWith('Z'), lines[3].constData());
        QVERIFY(qAbs(listExpires.secsTo(QDateTime::currentDateTimeUtc().addDays(365))) < 600);
        QCOMPARE(lines[4], "root " + rootALine.toLatin1());
        QVERIFY(lines[5].startsWith("sign " + other.toLatin1() + " "));
        // Only the roots the list before names sign the next one.
        const Run wrongRoot = Tool({"rotate", tree, "--sign-key", Fixture("new-signing-key.pub"), "--root", TestKey()});
        QCOMPARE(wrongRoot.exitCode, 1);
        QCOMPARE(wrongRoot.err, "vxsetup-publish: no key list written: the root keys given cannot sign the next list: "
                                "key list is not signed by its root keys (list 1 of the chain: 0 of the 1 signatures it "
                                "needs)\n");
        QCOMPARE(Tool({"rotate", tree, "--sign-key", Fixture("new-signing-key.pub"), "--root", rootA}).exitCode, 0);
        const Run tooLong = Tool({"revoke", tree, "2bd235bcfcc03150e68c36f8cb9c8727e9e3715fec4e8df303f03ef6699eaca4",
                                  "--root", rootA, "--list-valid", "401"});
        QCOMPARE(tooLong.exitCode, 2);
        QCOMPARE(tooLong.err.section('\n', 0, 0), "vxsetup-publish: --list-valid needs one whole number of days from 1 "
                                                   "to 400 (installers refuse a key list valid for longer)");
        const Run revoke = Tool({"revoke", tree, "2bd235bcfcc03150e68c36f8cb9c8727e9e3715fec4e8df303f03ef6699eaca4",
                                 "--root", rootA, "--list-valid", "30"});
        QCOMPARE(revoke.exitCode, 0);
        const Run none = Tool({"revoke", tree, "29785c1754d5ba89d83aed6e027684cf1db61ce198cd1b9205a0448b4964f417",
                               "--root", rootA});
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.err, "vxsetup-publish: no key list written: the new list would name no signing key (give one "
                           "with --sign-key)\n");
        // As installers built with the test key as their root walk it.
        CKeyList chain;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(chain.Load(Read(keys), {CEd25519Key::FromPrivatePem(Read(TestKey())).PublicLine()}, 1, -1, now),
                 QString());
        QCOMPARE(chain.Version(), qint64(3));
        QVERIFY(qAbs(chain.Newest().expires.secsTo(now.addDays(30))) < 600);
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
                      " && (cd t && 7z a -tzip -mm=PPMd ../Win/CorvinTool.zip CorvinTool.exe notes.txt >/dev/null) && rm -r t",
                      root));
        QCOMPARE(Tool({"check", tree}).exitCode, 1);
        const QStringList expected = {
            "warning: Win/Setup.zip: Setup.exe trusts no key (built without trust keys): installed from this tree, it "
            "verifies nothing",
            "Win/etc: is a link",
            "Versions.ini: \"Kestrl=3.2\" names no known application",
            "Lin/Orbis.zip: is missing",
            "Mac/QUILL.zip: not a ZIP file",
            "Mac/Nimbus.zip: is missing",
            "Win/Kestrel.zip: holds no \"Kestrel.exe\" at its top level",
            "Win/Vesper_Data.zip: is missing",
            "Win/CorvinTool.zip: entry notes.txt uses PPMd (method 98), which this installer cannot unpack; repack it with deflate",
            "OEM/tenebra/logo.png: is missing",
        };
        QCOMPARE(Tool({"check", tree}).err.split('\n', Qt::SkipEmptyParts), expected);
        const Run sign = Tool({"sign", tree, "--key", TestKey()});
        QCOMPARE(sign.exitCode, 1);
        QVERIFY(sign.err.endsWith("vxsetup-publish: not signed: the tree has problems (see above)\n"));
        QVERIFY(!QFileInfo::exists(root + "/Manifest.txt"));
    }

    // The installers' own pass over every package's entries: one line per problem with the
    // package, the entry and the fix. A bzip2 package and a framework bundle are no problem.
    void checkNamesEveryEntryProblem()
    {
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString root = tree + "/Setup_install";
        const QString fresh = "rm -rf t && mkdir t && cd t";
        const QString framework = "Kestrel.app/Contents/Frameworks/QtCore.framework";
        QVERIFY(Shell(
            // A framework bundle packed by zip -y with bzip2, the program executable: no problem.
            fresh + " && mkdir -p Kestrel.app/Contents/MacOS " + framework + "/Versions/A"
                " && printf mach-o > Kestrel.app/Contents/MacOS/Kestrel && chmod 755 Kestrel.app/Contents/MacOS/Kestrel"
                " && seq 1 20000 > " + framework + "/Versions/A/QtCore && ln -s A " + framework + "/Versions/Current"
                " && ln -s Versions/Current/QtCore " + framework + "/QtCore"
                " && rm ../Mac/Kestrel.zip && zip -q -r -y -Z bzip2 ../Mac/Kestrel.zip . && cd .."
            // Made on Windows: the program has no execute bit.
            " && " + fresh + " && mkdir -p Orbis.app/Contents/MacOS && printf mach-o > Orbis.app/Contents/MacOS/Orbis"
                " && chmod 644 Orbis.app/Contents/MacOS/Orbis && rm ../Mac/Orbis.zip && zip -q -r ../Mac/Orbis.zip . && cd .."
            // Archive Utility's metadata beside the bundle.
            " && " + fresh + " && mkdir -p __MACOSX/Nimbus.app Nimbus.app/Contents/MacOS && printf mach-o > Nimbus.app/Contents/MacOS/Nimbus"
                " && chmod 755 Nimbus.app/Contents/MacOS/Nimbus && printf meta > __MACOSX/Nimbus.app/._Contents"
                " && printf meta > Nimbus.app/._Contents && rm ../Mac/Nimbus.zip && zip -q -r ../Mac/Nimbus.zip . && cd .."
            // A name Windows refuses, in a package every platform installs.
            " && " + fresh + " && printf x > 'aux.txt' && zip -q ../Common.zip aux.txt && cd .."
            // A link that leaves the package, and an encrypted entry.
            " && " + fresh + " && mkdir Orbis && printf elf > Orbis/Orbis && ln -s ../../../etc Orbis/etc"
                " && rm ../Lin/Orbis.zip && zip -q -r -y ../Lin/Orbis.zip . && seq 1 999 > Orbis/notes.txt"
                " && 7z a -tzip -bd -psecret -mem=AES256 ../Lin/Orbis.zip Orbis/notes.txt >/dev/null && cd .."
            " && rm -r t",
            root));
        const Run run = Tool({"check", tree});
        QCOMPARE(run.exitCode, 1);
        const QStringList expected = {
            "warning: Win/Setup.zip: Setup.exe trusts no key (built without trust keys): installed from this tree, it "
            "verifies nothing",
            "Common.zip: entry aux.txt cannot be unpacked on Windows: the name is a device name on Windows; rename it",
            "Lin/Orbis.zip: entry Orbis/notes.txt is encrypted (AES); repack it without a password",
            "Lin/Orbis.zip: symbolic link Orbis/etc -> ../../../etc leads out of the package; make the link relative, "
            "leading to a place inside the package",
            "Mac/Orbis.zip: the bundle's program Orbis.app/Contents/MacOS/Orbis has no execute bit (a package made on "
            "Windows?); repack it where the bit is kept (chmod +x, then zip -y on macOS or Linux)",
            "Mac/Nimbus.zip: entry Nimbus.app/._Contents and 3 more are macOS metadata (__MACOSX/, ._name), which the installer "
            "skips; repack it without them (ditto -c -k --norsrc --noextattr, or zip -r -X)",
        };
        QVERIFY2(run.err.split('\n', Qt::SkipEmptyParts) == expected, qPrintable(run.err));
    }

    // A Windows package's deepest path below the install folder: the folder page keeps room for
    // 100 characters and no more, so one of 101 is refused and one of exactly 100 passes. They
    // count as Windows counts them, in UTF-16 units: a character beyond the Basic Plane (U+1D11E)
    // takes two. Packed by Info-ZIP, folder entries and all.
    void checkWindowsPathDepth_data()
    {
        QTest::addColumn<QString>("name");  // of the file in Docs/Manual/
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<int>("exitCode");

        const QString warning = "warning: Win/Setup.zip: Setup.exe trusts no key (built without trust keys): "
                                "installed from this tree, it verifies nothing";
        const auto refusal = [](const QString &name, int length) {
            return QString("Win/Misc.zip: entry Docs/Manual/%1 (%2 characters) and 0 more are deeper than the 100 "
                           "characters a path in a Windows package may have (the install folder takes the rest of "
                           "Windows' 259); shorten them")
                .arg(name)
                .arg(length);
        };
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        const QString a85 = QString(85, 'a') + ".txt";
        const QString clefs43 = clef.repeated(43) + ".txt";
        QTest::newRow("101 characters") << a85 << QStringList{warning, refusal(a85, 101)} << 1;
        QTest::newRow("exactly 100 characters") << QString(84, 'a') + ".txt" << QStringList{warning} << 0;
        QTest::newRow("100 UTF-16 units beyond the Basic Plane") << clef.repeated(42) + ".txt" << QStringList{warning} << 0;
        QTest::newRow("102 UTF-16 units beyond the Basic Plane") << clefs43 << QStringList{warning, refusal(clefs43, 102)}
                                                                 << 1;
    }

    void checkWindowsPathDepth()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, problems);
        QFETCH(int, exitCode);
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        QVERIFY(Shell("rm -rf t && mkdir -p t/Docs/Manual && seq 1 99 > t/Docs/Manual/" + name
                          + " && rm Win/Misc.zip && (cd t && zip -q -r ../Win/Misc.zip .) && rm -r t",
                      tree + "/Setup_install"));
        const Run run = Tool({"check", tree});
        QVERIFY2(Lines(run.err) == problems, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
    }

    // The sample tree's Windows setup program is a stand-in that trusts no key; the Linux and
    // macOS ones are the build's program, which trusts the test key.
    void checkAcceptsTheSampleTree()
    {
        const QString tree = NewTree();
        const Run run = Tool({"check", tree});
        QCOMPARE(Lines(run.err), QStringList{"warning: Win/Setup.zip: Setup.exe trusts no key (built without trust keys): "
                                             "installed from this tree, it verifies nothing"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Lines(run.out), (QStringList{"Lin/Setup.zip: Setup trusts key id 1601fe2888266282",
                                              "Mac/Setup.zip: Setup.app trusts key id 1601fe2888266282",
                                              tree + ": ready to be signed (Lin, Mac, Win; not signed yet)"}));
    }

    // A signed tree, one thing done to it per row, then checked: what is named on standard
    // error (warnings first) and output, and how check ends. SERIAL stands for the manifest's serial.
    void checkSignedTree_data()
    {
        QTest::addColumn<QString>("before");  // shell, in Setup_install/, before signing
        QTest::addColumn<QString>("key");     // signs with it; "openssl-expired": the openssl command, expired
        QTest::addColumn<QString>("after");   // shell, in Setup_install/, after signing
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("err");
        QTest::addColumn<QStringList>("out");
        const QString trusted = "Setup trusts the key that signed the tree (key id 1601fe2888266282)";
        const QString winNoKey = "warning: Win/Setup.zip: Setup.exe trusts no key (built without trust keys): installed "
                                 "from this tree, it verifies nothing";
        QTest::newRow("Linux alone, by default") << "rm -r Mac Win" << "test-signing-key.pem" << "" << QStringList()
                                                  << 0 << QStringList()
                                                  << QStringList{"Lin/Setup.zip: " + trusted,
                                                                 "TREE: ready for the installer (Lin; serial SERIAL)"};
        QTest::newRow("Linux alone, checked for Windows too")
            << "rm -r Mac Win" << "test-signing-key.pem" << "" << QStringList{"--platforms", "lin,win"} << 1
            << QStringList{"Win/Qt.zip: is missing",          "Win/Misc.zip: is missing",
                           "Win/Kestrel.zip: is missing",     "Win/Orbis.zip: is missing",
                           "Win/Orbis2.zip: is missing",      "Win/QUILL.zip: is missing",
                           "Win/Nimbus.zip: is missing",      "Win/Vesper.zip: is missing",
                           "Win/Vesper_Data.zip: is missing", "Win/CorvinTool.zip: is missing",
                           "Win/Setup.zip: is missing",       "Win/Drivers.zip: is missing",
                           "Win/loopMIDISetup.zip: is missing"}
            << QStringList{"Lin/Setup.zip: " + trusted};
        QTest::newRow("the macOS part alone of a full tree")
            << "" << "test-signing-key.pem" << "" << QStringList{"--platforms", "mac"} << 0 << QStringList()
            << QStringList{"Mac/Setup.zip: Setup.app trusts the key that signed the tree (key id 1601fe2888266282)",
                           "TREE: ready for the installer (Mac; serial SERIAL)"};
        // One byte of the same size with the old time (a check of sizes or times would miss it),
        // a file added and one removed.
        QTest::newRow("changed since signing")
            << "" << "test-signing-key.pem"
            << "cp -p Firmwares.ini f && sed -i s/1.4/1.5/ Firmwares.ini && touch -r f Firmwares.ini && rm f"
               " && printf 'new\n' > OEM/tenebra/notes.txt && rm Lin/Vesper_Data.zip"
            << QStringList() << 1
            << QStringList{winNoKey, "Lin/Vesper_Data.zip: is missing", "Firmwares.ini: changed since signing",
                           "OEM/tenebra/notes.txt: added since signing", "Lin/Vesper_Data.zip: removed since signing"}
            << QStringList{"Lin/Setup.zip: " + trusted, "Mac/Setup.zip: Setup.app trusts the key that signed the tree "
                                                        "(key id 1601fe2888266282)"};
        QTest::newRow("setup programs that trust another key")
            << "rm -r Mac" << "other-signing-key.pem" << "" << QStringList() << 1
            << QStringList{winNoKey, "Lin/Setup.zip: Setup does not trust the key that signed the tree (key id "
                                     "2bd235bcfcc03150; it trusts key id 1601fe2888266282): installed from this tree, "
                                     "it refuses the tree at its next start; put a build that trusts the key in it "
                                     "(scripts/build-release --keys)"}
            << QStringList();
        QTest::newRow("a manifest edited after signing")
            << "rm -r Mac Win" << "test-signing-key.pem" << "sed -i 's/^expires 2/expires 3/' Manifest.txt"
            << QStringList() << 1 << QStringList{"Manifest.txt.sig: does not match Manifest.txt (sign the tree again)"}
            << QStringList{"Lin/Setup.zip: " + trusted};
        QTest::newRow("expired") << "rm -r Mac Win" << "openssl-expired" << "" << QStringList() << 1
                                 << QStringList{"Manifest.txt: expired on 2026-01-02 03:04 UTC (sign the tree again)"}
                                 << QStringList{"Lin/Setup.zip: " + trusted};
    }

    void checkSignedTree()
    {
        QFETCH(QString, before);
        QFETCH(QString, key);
        QFETCH(QString, after);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, err);
        QFETCH(QStringList, out);
        const QString tree = NewTree();
        QVERIFY(!tree.isEmpty());
        const QString root = tree + "/Setup_install";
        QVERIFY(before.isEmpty() || Shell(before, root));
        if (key == "openssl-expired") {
            QCOMPARE(QProcess::execute(Fixture("sign-with-openssl.sh"),
                                       {root, TestKey(), "1000", "2026-01-02T03:04:05Z"}),
                     0);
        } else {
            const Run sign = Tool({"sign", tree, "--key", PrivateKey(key)});
            QVERIFY2(sign.exitCode == 0, qPrintable(sign.err));
        }
        QVERIFY(after.isEmpty() || Shell(after, root));
        const Run run = Tool(QStringList{"check", tree} + options);
        QCOMPARE(Lines(run.err), err);
        QCOMPARE(Lines(run.out), Lines(out.join('\n').replace("TREE", tree).replace("SERIAL", QString::number(SerialOf(tree)))));
        QCOMPARE(run.exitCode, exitCode);
    }

    // Every wrong command line names what is wrong, then the usage; --help is no error.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addRow("no command") << QStringList() << "no command given";
        QTest::addRow("unknown command") << QStringList{"publish", "T"} << "unknown command 'publish'";
        QTest::addRow("check without a tree") << QStringList{"check"} << "check needs TREE";
        QTest::addRow("an option in place of the tree") << QStringList{"check", "--platforms", "lin"} << "check needs TREE";
        QTest::addRow("unknown option") << QStringList{"check", "T", "--platform", "lin"} << "unknown option '--platform'";
        QTest::addRow("unknown platform") << QStringList{"check", "T", "--platforms", "lin,linux"}
                                          << "--platforms: 'linux' is not a platform (lin, mac, win)";
        QTest::addRow("option without its value") << QStringList{"sign", "T", "--key"} << "--key needs a value";
        QTest::addRow("option given twice") << QStringList{"sign", "T", "--key", "a", "--key", "b"} << "--key is given twice";
        QTest::addRow("no key") << QStringList{"sign", "T", "--expires", "10"}
                                << "sign needs --key KEYFILE (the private key vxsetup-publish keygen wrote)";
        QTest::addRow("zero days") << QStringList{"sign", "T", "--key", "k", "--expires", "0"}
                                   << "--expires needs a whole number of days from 1 on, not '0'";
        QTest::addRow("days not a number") << QStringList{"sign", "T", "--key", "k", "--expires", "90d"}
                                           << "--expires needs a whole number of days from 1 on, not '90d'";
        QTest::addRow("keygen with more") << QStringList{"keygen", "a", "b"} << "keygen takes KEYFILE alone";
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const Run run = Tool(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.section('\n', 0, 0), "vxsetup-publish: " + error);
        QVERIFY2(run.err.section('\n', 1, 1).startsWith("usage: vxsetup-publish keygen KEYFILE"), qPrintable(run.err));
    }

    void helpIsNoError()
    {
        const Run run = Tool({"--help"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QVERIFY2(run.out.startsWith("usage: vxsetup-publish keygen KEYFILE\n"), qPrintable(run.out));
        QVERIFY(run.out.contains("vxsetup-publish check TREE [--platforms LIST]\n"));
    }
};

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
