/*
 * Checks the brand table and the two ways to pick a row from it: a <key>.cfg file whose hex text
 * decodes to that brand's phrase, and a setup_win_<key> tag anywhere in the executable's path.
 * Both ways report success as a bool and leave their choice in the globals g_brandIndex and
 * g_brandTag. Qt Test calls init() before each test and each data row, so no selection carries
 * over. The _data() slots give the expected row, with -1 for no match.
 */
#include "branding/Brands.h"
#include "common/TestState.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestBrands : public QObject
{
    Q_OBJECT

private:
    static QByteArray Hex(const QString &text) { return text.toUtf8().toHex(); }

    // QVERIFY leaves just this helper when it fails; the calling test runs on, though it is marked
    // as failed. The file is flushed and closed on return, so it can be read at once.
    static void WriteFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    // The tag is cleared after SetBrand(), which fills it. Tests of a failing step rely on finding
    // it empty.
    void init() { SetBrand(0); g_brandTag.clear(); }

    void tableShape()
    {
        QCOMPARE(g_brandKeys[0], QString("oem"));
        QCOMPARE(g_brandKeys[1], QString("solvane"));
        QSet<QString> keys;
        int emptyPhrases = 0;
        const QRegularExpression keyForm("^[a-z]{3,12}$");
        for (int row = 0; row < BrandCount; ++row) {
            QVERIFY2(keyForm.match(g_brandKeys[row]).hasMatch(), qPrintable(g_brandKeys[row]));
            // A duplicate key would leave the set smaller than BrandCount.
            keys.insert(g_brandKeys[row]);
            QVERIFY(g_brandPhrases[row].size() <= 67);
            emptyPhrases += g_brandPhrases[row].isEmpty();
        }
        QCOMPARE(keys.size(), BrandCount);
        QCOMPARE(emptyPhrases, 4);
    }

    void setBrandRecordsRowAndTag()
    {
        QVERIFY(SetBrand(5));
        QCOMPARE(int(g_brandIndex), 5);
        QCOMPARE(g_brandTag, "setup_win_" + g_brandKeys[5]);
    }

    // Each row: brand files to lay beside the executable (key -> first-line content), and the
    // row the step must select (-1: the step fails and leaves the selection alone).
    void cfgFileStep_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<int>("expected");

        const QString solvane = g_brandPhrases[1];
        // Looked up by key, so these rows hold if arclight moves in the table; the fixed 1 for
        // solvane is backed by tableShape().
        const int arclight = BrandRow("arclight");
        QTest::newRow("no brand file") << QStringList() << QList<QByteArray>() << -1;
        QTest::newRow("own phrase, lower-case hex")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(solvane)} << 1;
        QTest::newRow("upper-case hex, further lines ignored")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(solvane).toUpper() + "\nanything"} << 1;
        QTest::newRow("CR LF line end")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(solvane) + "\r\n"} << 1;
        // The second insert counts in the widened text: 6 digits, 3 filler characters and 11 more
        // digits precede "zz" when the phrase has nine bytes or more. That is 17 digits, so the
        // filler splits the two digits of one byte.
        QTest::newRow("spaces and other characters skipped")
            << QStringList{"solvane"}
            << QList<QByteArray>{" " + Hex(solvane).insert(6, " - ").insert(20, "zz") + " "} << 1;
        QTest::newRow("zero byte ends the candidate")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(solvane) + "00" + Hex("junk")} << 1;
        // The file name decides which phrase is compared, so a phrase that is valid for arclight
        // does not help in solvane.cfg.
        QTest::newRow("phrase of another brand")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(g_brandPhrases[arclight])} << -1;
        QTest::newRow("case of the phrase matters")
            << QStringList{"solvane"} << QList<QByteArray>{Hex(solvane.toUpper())} << -1;
        QTest::newRow("plain text phrase is not hex")
            << QStringList{"solvane"} << QList<QByteArray>{solvane.toUtf8()} << -1;
        // Row 0 is looked at before row 1, and the search ends at the first file that exists, not
        // at the first that matches.
        QTest::newRow("first existing file decides: wrong oem.cfg hides a good solvane.cfg")
            << QStringList{"oem", "solvane"} << QList<QByteArray>{Hex("nonsense"), Hex(solvane)} << -1;
        QTest::newRow("later rows need no earlier file")
            << QStringList{"arclight"} << QList<QByteArray>{Hex(g_brandPhrases[arclight])} << arclight;
        // Finds the first brand without a phrase; one such row is enough, hence the break. An
        // empty file decodes to an empty candidate, which would equal that phrase if the two were
        // simply compared.
        for (int row = 0; row < BrandCount; ++row) {
            if (g_brandPhrases[row].isEmpty()) {
                QTest::addRow("empty phrase never matches an empty file (%s)", qPrintable(g_brandKeys[row]))
                    << QStringList{g_brandKeys[row]} << QList<QByteArray>{QByteArray()} << -1;
                break;
            }
        }
    }

    void cfgFileStep()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<QByteArray>, contents);
        QFETCH(int, expected);
        QTemporaryDir dir;
        // The two lists run in parallel, one content for each key; with no keys the folder stays
        // empty.
        for (int i = 0; i < keys.size(); ++i)
            WriteFile(dir.path() + "/" + keys[i] + ".cfg", contents[i]);

        QCOMPARE(SelectBrandByCfgFileIn(dir.path()), expected >= 0);
        if (expected >= 0) {
            QCOMPARE(int(g_brandIndex), expected);
            QCOMPARE(g_brandTag, MakeBrandTag(expected));
        } else {
            // init() emptied the tag, so a failed step that had set one would show here.
            QVERIFY(g_brandTag.isEmpty());
        }
    }

    // The expected literal is written in two pieces because a hex escape takes in all hex digits
    // that follow: "\x07A" would be one character.
    void oddLeadingDigitFormsOwnByte()
    {
        // "7" alone, then "41": the digits pair from the end, so the odd one is a byte by itself.
        QCOMPARE(DecodeBrandPhrase("741").toUtf8(), QByteArray("\x07" "A"));
    }

    void executablePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        const int arclight = BrandRow("arclight");
        QTest::newRow("tag as file name with .exe") << "/opt/x/setup_win_solvane.exe" << 1;
        QTest::newRow("characters after the tag") << "/opt/x/setup_win_solvane_v2" << 1;
        QTest::newRow("tag in a directory name") << "/media/setup_win_arclight/installer" << arclight;
        QTest::newRow("tag in capitals") << "/opt/x/SETUP_WIN_SOLVANE" << -1;
        // The table row decides, not the position in the path: arclight comes first in the text,
        // yet solvane has the lower row.
        QTest::newRow("two tags: lower row wins") << "/setup_win_arclight/setup_win_solvane" << 1;
        QTest::newRow("oem is row 0 and wins over all") << "/setup_win_solvane/setup_win_oem" << 0;
        QTest::newRow("no tag") << "/usr/bin/installer" << -1;
    }

    void executablePath()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        QCOMPARE(SelectBrandByExecutablePath(path), expected >= 0);
        if (expected >= 0)
            QCOMPARE(g_brandTag, MakeBrandTag(expected));
    }

    void makerNoticeEndsWithThisYear()
    {
        const QString notice = MakerNotice();
        QVERIFY(notice.contains("SOLVANE"));
        // The notice must hold a range that closes with the current year and a space, such as
        // "-2030 " in 2030, so a year fixed in the text would fail later.
        QVERIFY(notice.contains(QString("-%1 ").arg(QDate::currentDate().year())));
    }
};

// Nothing here needs a display, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestBrands)
#include "tst_brands.moc"
