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
        QTest::newRow("no words: the window") << QStringList() << QStringList() << "" << false;
        QTest::newRow("application keys") << QStringList{"Kestrel", "Vesper"} << QStringList{"Kestrel", "Vesper"} << ""
                                          << false;
        QTest::newRow("toolkit flag alone is no run") << QStringList{"-reverse"} << QStringList() << "" << false;
        QTest::newRow("toolkit options with values")
            << QStringList{"-style", "Fusion", "-platform", "offscreen", "Orbis", "--stylesheet=x.qss"}
            << QStringList{"Orbis"} << "" << false;
        QTest::newRow("a value that looks like a key stays the option's")
            << QStringList{"-name", "Kestrel"} << QStringList() << "" << false;
        QTest::newRow("keys are case-sensitive") << QStringList{"kestrel"} << QStringList() << "kestrel" << false;
        QTest::newRow("first unknown word is named") << QStringList{"Kestrel", "Foo", "Bar"} << QStringList{"Kestrel"}
                                                     << "Foo" << false;
        QTest::newRow("help anywhere") << QStringList{"Kestrel", "-h"} << QStringList{"Kestrel"} << "" << true;
    }

    void words()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, apps);
        QFETCH(QString, unknown);
        QFETCH(bool, help);
        std::vector<QByteArray> storage{"setup_win_solvane"};
        for (const QString &arg : args)
            storage.push_back(arg.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &word : storage)
            argv.push_back(word.data());
        const CommandLine line = ParseCommandLine(int(argv.size()), argv.data());
        QCOMPARE(line.apps, apps);
        QCOMPARE(line.help, help);
        QCOMPARE(line.error.isEmpty(), unknown.isEmpty());
        if (!unknown.isEmpty())
            QVERIFY2(line.error.startsWith("unknown argument '" + unknown + "'"), qPrintable(line.error));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
