#include "app/CommandLine.h"

#include <QtTest>

#include <vector>

// The command line is read before the application object exists; the toolkit's own options
// must neither start an unattended run nor count as unknown words.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QString>("unknown");  // the word named in the error, empty: none
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("platform");  // the window's platform is chosen on the command line
        QTest::newRow("no words: the window") << QStringList() << QStringList() << "" << false << false;
        QTest::newRow("application keys") << QStringList{"Kestrel", "Vesper"} << QStringList{"Kestrel", "Vesper"} << ""
                                          << false << false;
        QTest::newRow("toolkit flag alone is no run") << QStringList{"-reverse"} << QStringList() << "" << false << false;
        QTest::newRow("toolkit options with values")
            << QStringList{"-style", "Fusion", "-platform", "offscreen", "Orbis", "--stylesheet=x.qss"}
            << QStringList{"Orbis"} << "" << false << true;
        QTest::newRow("a value that looks like a key stays the option's")
            << QStringList{"-name", "Kestrel"} << QStringList() << "" << false << false;
        QTest::newRow("platform with two dashes and =")
            << QStringList{"--platform=offscreen"} << QStringList() << "" << false << true;
        QTest::newRow("a word that only begins like the option")
            << QStringList{"-platformtheme", "gtk3"} << QStringList() << "" << false << false;
        QTest::newRow("keys are case-sensitive") << QStringList{"kestrel"} << QStringList() << "kestrel" << false << false;
        QTest::newRow("log and report options")
            << QStringList{"--log", "run.log", "Kestrel", "--report=run.json"} << QStringList{"Kestrel"} << "" << false
            << false;
        QTest::newRow("first unknown word is named") << QStringList{"Kestrel", "Foo", "Bar"} << QStringList{"Kestrel"}
                                                     << "Foo" << false << false;
        QTest::newRow("help anywhere") << QStringList{"Kestrel", "-h"} << QStringList{"Kestrel"} << "" << true << false;
        QTest::newRow("server and uninstall without a window")
            << QStringList{"--server", "http://mirror.example.com/vx", "--uninstall", "--quiet"} << QStringList() << ""
            << false << false;
    }

    void words()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, apps);
        QFETCH(QString, unknown);
        QFETCH(bool, help);
        QFETCH(bool, platform);
        const CommandLine line = Parse(args);
        QCOMPARE(line.apps, apps);
        QCOMPARE(line.help, help);
        QCOMPARE(line.platformChosen, platform);
        QCOMPARE(line.error.isEmpty(), unknown.isEmpty());
        QCOMPARE(line.logFile, QString(args.contains("--log") ? "run.log" : ""));
        QCOMPARE(line.reportFile, QString(args.contains("--report=run.json") ? "run.json" : ""));
        QCOMPARE(line.uninstall, args.contains("--uninstall"));
        QCOMPARE(line.quiet, args.contains("--quiet"));
        if (!unknown.isEmpty())
            QVERIFY2(line.error.startsWith("unknown argument '" + unknown + "'"), qPrintable(line.error));
    }

    // The server's address as the run uses it: always ending with "/".
    void serverUrls_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("url");
        QTest::newRow("slash appended") << QStringList{"--server", "http://mirror.example.com/vx"}
                                        << "http://mirror.example.com/vx/";
        QTest::newRow("kept as given") << QStringList{"--server=https://10.0.0.5:8443/Setup_install/", "Kestrel"}
                                       << "https://10.0.0.5:8443/Setup_install/";
        QTest::newRow("none given") << QStringList{"Kestrel"} << "";
    }

    void serverUrls()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, url);
        const CommandLine line = Parse(args);
        QCOMPARE(line.error, QString());
        QCOMPARE(line.serverUrl, url);
    }

    // Every usage error says what is wrong: the first one found.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("server without its URL") << QStringList{"Kestrel", "--server"} << "--server needs a URL";
        QTest::newRow("server with an empty URL") << QStringList{"--server=", "Kestrel"} << "--server needs a URL";
        QTest::newRow("an option in place of the value")
            << QStringList{"--log", "--uninstall", "--quiet"} << "--log needs a file name";
        QTest::newRow("server not http")
            << QStringList{"--server", "ftp://mirror.example.com/", "Kestrel"}
            << "--server needs an http:// or https:// URL, not 'ftp://mirror.example.com/'";
        QTest::newRow("server without a host")
            << QStringList{"--server", "mirror.example.com", "Kestrel"}
            << "--server needs an http:// or https:// URL, not 'mirror.example.com'";
        QTest::newRow("uninstall with keys")
            << QStringList{"--uninstall", "Kestrel", "Vesper"}
            << "--uninstall removes the whole installation and takes no application keys (given: Kestrel Vesper)";
        QTest::newRow("quiet alone")
            << QStringList{"--quiet"}
            << "--quiet goes with --uninstall, --repair or application keys: without them the installer opens its window";
        QTest::newRow("verify with keys")
            << QStringList{"--verify", "Kestrel"}
            << "--verify goes alone: it takes no application keys, --uninstall, --verify or --repair besides";
        QTest::newRow("repair and uninstall")
            << QStringList{"--uninstall", "--repair"}
            << "--repair goes alone: it takes no application keys, --uninstall, --verify or --repair besides";
        QTest::newRow("a switch given a value") << QStringList{"--uninstall=yes"} << "unknown argument '--uninstall=yes'";
        QTest::newRow("unknown word before a bad combination")
            << QStringList{"Kestrl", "--uninstall", "Vesper"} << "unknown argument 'Kestrl'; did you mean Kestrel?";
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QCOMPARE(Parse(args).error, error);
    }

    // A mistyped word is answered with the key it most likely means; the case hint only where
    // the case is what differs.
    void errorTexts_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("error");
        QTest::newRow("letter missing") << "Kestrl" << "unknown argument 'Kestrl'; did you mean Kestrel?";
        QTest::newRow("letters swapped") << "Kestrle" << "unknown argument 'Kestrle'; did you mean Kestrel?";
        QTest::newRow("other case") << "kestrel"
                                    << "unknown argument 'kestrel': application keys are case-sensitive; did you "
                                       "mean Kestrel?";
        QTest::newRow("other case and a typo") << "quil" << "unknown argument 'quil'; did you mean Quill?";
        QTest::newRow("a digit too many") << "Orbis22" << "unknown argument 'Orbis22'; did you mean Orbis2?";
        QTest::newRow("nothing close") << "Foo" << "unknown argument 'Foo'";
        QTest::newRow("too far from a short key") << "Qxxll" << "unknown argument 'Qxxll'";
        QTest::newRow("option without its file") << "--report" << "--report needs a file name";
        QTest::newRow("empty file name") << "--log=" << "--log needs a file name";
    }

    void errorTexts()
    {
        QFETCH(QString, word);
        QFETCH(QString, error);
        QCOMPARE(Parse({word}).error, error);
    }

private:
    static CommandLine Parse(const QStringList &args)
    {
        std::vector<QByteArray> storage{"setup_win_solvane"};
        for (const QString &arg : args)
            storage.push_back(arg.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &word : storage)
            argv.push_back(word.data());
        return ParseCommandLine(int(argv.size()), argv.data());
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
