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
        if (!unknown.isEmpty())
            QVERIFY2(line.error.startsWith("unknown argument '" + unknown + "'"), qPrintable(line.error));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
