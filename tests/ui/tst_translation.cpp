/*
 * Checks the translation table from parsing through lookup to the choice of language, first on
 * small tables written to a temporary directory and then on the table built into the program's
 * resources. A typical test writes a table, loads it, selects a language and compares what the
 * lookup returns. The table and current language are global state shared by the tests, so both are
 * reset before each test function and data row. The resource tests also need the resources
 * registered before the test run starts, and two tests depend on environment variables set by
 * whoever launches the program.
 */
#include "app/Resources.h"
#include "ui/Translation.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// Qt Test runs each private slot as a test, feeding it the rows of its _data partner; init and
// cleanupTestCase are hooks, not tests. Q_OBJECT in a .cpp file is why the .moc is included at the
// end.
class TestTranslation : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run and is deleted with the test object. Tests reuse the same
    // translation.csv in it.
    QTemporaryDir m_dir;

    static void ClearTable()
    {
        // g_translations is indexed by language first, then by row, so each list holds one column
        // of the file.
        for (QStringList &column : g_translations)
            column.clear();
        SetLanguage(0);
    }

    void WriteTable(const QByteArray &bytes)
    {
        QFile file(m_dir.path() + "/translation.csv");
        // Truncate matters because the file is reused: a shorter table would otherwise keep the
        // tail of the previous one. The QFile destructor closes and flushes it on return, before
        // the caller loads it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray Utf16LeWithBom(const QString &text)
    {
        QTextCodec *codec = QTextCodec::codecForName("UTF-16LE");
        return QByteArray("\xFF\xFE", 2) + codec->fromUnicode(text);
    }

    // Three rows of 15 cells; row 1 translated into French only, row 2 empty in English.
    static QString SmallTable(const QString &eol)
    {
        // The header counts as row 0 and supplies the language names, so row1 and row2 match the
        // row numbers passed to GetTranslation.
        QStringList header, row1, row2;
        for (int i = 0; i < LanguageCount; ++i) {
            header << QString("Lang%1").arg(i);
            row1 << (i == 0 ? "Close" : i == 1 ? "Fermer " : "");
            row2 << (i == 2 ? "Nur Deutsch" : "");
        }
        return header.join('~') + eol + row1.join('~') + eol + row2.join('~') + eol;
    }

private slots:
    void init() { ClearTable(); }
    void cleanupTestCase() { ClearTable(); }

    void readsBothEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8 without BOM, LF") << SmallTable("\n").toUtf8();
        QTest::newRow("UTF-16LE with BOM, CR LF") << Utf16LeWithBom(SmallTable("\r\n"));
    }

    void readsBothEncodings()
    {
        QFETCH(QByteArray, bytes);
        WriteTable(bytes);
        LoadTranslations(m_dir.path() + "/");
        QCOMPARE(g_translations[0].size(), 3);
        // The last cell on a line is the one that would show a carriage return left over from CR
        // LF.
        QCOMPARE(GetLanguageName(14), QString("Lang14"));
        SetLanguage(1);
        QCOMPARE(GetTranslation(1), QString("Fermer "));  // trailing space kept
    }

    void lookup_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own translation") << 1 << 1 << "Fermer ";
        QTest::newRow("empty cell falls back to English") << 3 << 1 << "Close";
        QTest::newRow("English empty stays empty") << 0 << 2 << "";
        // Row 2 has text only in column 2. Language 3 finds its own cell empty, then the English
        // one empty, and must not go on to "Nur Deutsch".
        QTest::newRow("fallback goes to English only") << 3 << 2 << "";
        QTest::newRow("translated where English is empty") << 2 << 2 << "Nur Deutsch";
        QTest::newRow("row beyond the table") << 1 << 99 << "";
    }

    void lookup()
    {
        QFETCH(int, language);
        QFETCH(int, row);
        QFETCH(QString, expected);
        WriteTable(SmallTable("\n").toUtf8());
        LoadTranslations(m_dir.path() + "/");
        SetLanguage(language);
        QCOMPARE(GetTranslation(row), expected);
    }

    void extraCellsIgnoredAndShortLinesShiftColumns()
    {
        QStringList wide;
        // Makes 18 cells, c0 to c17; only c0 to c14 have a column to go into.
        for (int i = 0; i < LanguageCount + 3; ++i)
            wide << QString("c%1").arg(i);
        WriteTable((wide.join('~') + "\nonly~two\n").toUtf8());
        LoadTranslations(m_dir.path() + "/");
        QCOMPARE(g_translations[14], QStringList{"c14"});
        // The extra parentheses stop the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(g_translations[1], (QStringList{"c1", "two"}));
        // the short line leaves later columns one row short
        QCOMPARE(g_translations[2].size(), 1);
    }

    void missingTableLeavesEverythingEmpty()
    {
        // init has just emptied the table, so these empty results cannot hide texts from an
        // earlier test.
        LoadTranslations(m_dir.path() + "/nowhere/");
        QVERIFY(GetTranslation(3).isEmpty());
        QVERIFY(GetLanguageName(0).isEmpty());
    }

    void localeMapping_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("expected");
        QTest::newRow("French") << int(QLocale::French) << 1;
        QTest::newRow("German") << int(QLocale::German) << 2;
        QTest::newRow("Dutch") << int(QLocale::Dutch) << 3;
        QTest::newRow("Spanish") << int(QLocale::Spanish) << 4;
        QTest::newRow("Italian") << int(QLocale::Italian) << 5;
        QTest::newRow("Chinese: simplified") << int(QLocale::Chinese) << 11;
        QTest::newRow("Korean") << int(QLocale::Korean) << 13;
        QTest::newRow("Japanese") << int(QLocale::Japanese) << 14;
        // Portuguese, Czech, Polish, Russian and Greek have columns 6 to 10 in the shipped table,
        // yet their locales map to English. Swedish has no column at all.
        QTest::newRow("Portuguese: English") << int(QLocale::Portuguese) << 0;
        QTest::newRow("Czech: English") << int(QLocale::Czech) << 0;
        QTest::newRow("Polish: English") << int(QLocale::Polish) << 0;
        QTest::newRow("Russian: English") << int(QLocale::Russian) << 0;
        QTest::newRow("Greek: English") << int(QLocale::Greek) << 0;
        QTest::newRow("Swedish: English") << int(QLocale::Swedish) << 0;
    }

    void localeMapping()
    {
        QFETCH(int, language);
        QFETCH(int, expected);
        QCOMPARE(LanguageForLocale(QLocale::Language(language)), expected);
    }

    void initLanguageFollowsSystemLocale()
    {
        // ctest runs this program with LANG=fr_FR.UTF-8
        InitLanguage();
        // The table was cleared by init, so its 930 rows show that InitLanguage loads the texts as
        // well as picking the language.
        QCOMPARE(g_translations[0].size(), 930);
        QCOMPARE(GetLanguage(), 1);
        QCOMPARE(GetTranslation(3), QString("Suivant"));
    }

    void shippedTableShape()
    {
        QFile file(":/Setup/Resources/translation.csv");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        // Decodes the resource directly instead of through LoadTranslations, so that the raw
        // layout is checked. mid(2) skips the byte order mark.
        const QString text = QTextCodec::codecForName("UTF-16LE")->toUnicode(bytes.mid(2));
        QVERIFY(text.endsWith("\r\n"));
        // Dropping the final CR LF first keeps split from yielding an empty 931st line.
        const QStringList lines = text.left(text.size() - 2).split("\r\n");
        QCOMPARE(lines.size(), 930);
        for (const QString &line : lines) {
            QVERIFY(!line.contains('\n') && !line.contains('\r'));
            // Exactly 15 cells per line keep the columns aligned, since a short line would leave
            // the later columns a row behind.
            QCOMPARE(line.split('~').size(), LanguageCount);
        }
        QCOMPARE(lines[0], QString("English~Français~Deutsch~Nederlands~Español~Italian~"
                                   "Português (Brasil)~Čeština~Polski~Русский~Ελληνικά ~"
                                   "简体中文~繁体中文~한국 언어~日本語"));
    }

    void shippedTableTexts_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("english");
        const QList<QPair<int, QString>> rows = {
            {3, "Next"}, {10, "Close"}, {259, "Ok"}, {404, "Previous"}, {728, "Profiles"},
            {730, "Uninstall"}, {731, "Finalize installation"},
            {732, "Select installation directory"}, {733, "USB Drivers"}, {734, "Manuals"},
            {735, "Please enter your password to continue"}, {736, "Invalid password"},
            {737, "Successfull"}, {738, "Failed"}, {739, "Downloading"}, {740, "Uncompress"},
            {758, "Default"}, {759, "Custom"}, {860, "Software installed by default"},
            {861, "Use CUSTOM for the other software installation"}, {900, "Cancel the installation?"},
            {901, "Cancelling: the step in progress ends first..."}, {902, "Installed:"}, {903, "Not installed:"},
            {904, "Uninstall removes:"}, {905, "Password for %1:"}, {906, "Wrong password. Try again."},
            {907, "This user may not run commands as administrator (sudo). Ask an administrator to install, or to "
                  "allow this user to use sudo."},
            {908, "Connecting to %1..."}, {909, "Cancelled"}, {910, "Continue?"}};
        for (const auto &r : rows)
            QTest::addRow("%d %s", r.first, qPrintable(r.second)) << r.first << r.second;
    }

    void shippedTableTexts()
    {
        QFETCH(int, row);
        QFETCH(QString, english);
        LoadTranslations(":/Setup/Resources/");
        // init has set language 0, so this reads the English column.
        QCOMPARE(GetTranslation(row), english);
        int translated = 0;
        for (int language = 1; language < LanguageCount; ++language)
            translated += !g_translations[language][row].isEmpty();
        // "Profiles" stays English in most languages; every other row is translated throughout.
        if (row == 728)
            QVERIFY(translated < LanguageCount / 2);
        else
            QCOMPARE(translated, LanguageCount - 1);
    }

    void shippedTableIsGeneratedFromItsSource()
    {
        const QString tool = qEnvironmentVariable("VX_BINARY_DIR") + "/tools/make_translation";
        const QString source = qEnvironmentVariable("VX_SOURCE_DIR") + "/resources/";
        const QString generated = m_dir.path() + "/generated.csv";
        // A tool that cannot start or that crashes gives a negative result, so comparing with 0
        // catches that as well as a failing exit code.
        QCOMPARE(QProcess::execute(tool, {source + "translation-texts.txt", generated}), 0);
        QFile a(generated), b(source + "translation.csv");
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.readAll() == b.readAll(),
                 "resources/translation.csv is stale: cmake --build build --target translation");
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before qExec, as several tests open paths under :/Setup/Resources/.
    InitResources();
    TestTranslation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_translation.moc"
