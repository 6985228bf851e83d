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
    }

    void words()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, apps);
        QFETCH(QString, unknown);
        QFETCH(bool, help);
        QFETCH(bool, platform);
        std::vector<QByteArray> storage{"setup_win_solvane"};
        for (const QString &arg : args)
            storage.push_back(arg.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &word : storage)
            argv.push_back(word.data());
        const CommandLine line = ParseCommandLine(int(argv.size()), argv.data());
        QCOMPARE(line.apps, apps);
        QCOMPARE(line.help, help);
        QCOMPARE(line.platformChosen, platform);
        QCOMPARE(line.error.isEmpty(), unknown.isEmpty());
        QCOMPARE(line.logFile, QString(args.contains("--log") ? "run.log" : ""));
        QCOMPARE(line.reportFile, QString(args.contains("--report=run.json") ? "run.json" : ""));
        if (!unknown.isEmpty())
            QVERIFY2(line.error.startsWith("unknown argument '" + unknown + "'"), qPrintable(line.error));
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
        QByteArray program("setup_win_solvane"), argument(word.toLocal8Bit());
        char *argv[] = {program.data(), argument.data()};
        QCOMPARE(ParseCommandLine(2, argv).error, error);
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
