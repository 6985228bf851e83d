// The names Windows refuses as file or folder names, as the brand file's names and the Windows
// manager's ZIP entries are judged.
#include "install/WindowsFileName.h"

#include <QtTest>

// The data slot supplies one row per name and names() runs once for each. A row holds the exact
// text WindowsNameProblem must return, so rewording a message in the function means changing it
// here too.
class TestWindowsFileName : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");  // empty: Windows takes the name

        const QString device = "the name is a device name on Windows";
        const QString trailing = "the name ends with a dot or a space";
        QTest::newRow("plain name") << "Kestrel Live" << "";
        QTest::newRow("non-ASCII name") << QString::fromUtf8("Sölvane Müller ñ 照明") << "";
        QTest::newRow("dots inside and a leading dot") << ".config.v2.ini" << "";
        QTest::newRow("leading space") << " Kestrel" << "";
        QTest::newRow("device name as part of a word") << "CONSOLE" << "";
        // Device numbers run from 1 to 9: COM0 and LPT10 pass here, while COM1, com9, LPT1 and
        // lpt9 are refused below.
        QTest::newRow("COM0 and LPT10 are no devices") << "COM0" << "";
        QTest::newRow("LPT10") << "LPT10.txt" << "";
        // The part before the first dot decides: readme.CON passes, nul.tar.gz does not.
        QTest::newRow("device after a dot") << "readme.CON" << "";
        QTest::newRow("empty") << "" << "the name is empty";
        QTest::newRow("double quote") << "Say \"Hi\"" << "the name has the character \"";
        QTest::newRow("less than") << "a<b" << "the name has the character <";
        QTest::newRow("greater than") << "a>b" << "the name has the character >";
        QTest::newRow("pipe") << "a|b" << "the name has the character |";
        QTest::newRow("question mark") << "what?" << "the name has the character ?";
        QTest::newRow("star") << "*.exe" << "the name has the character *";
        QTest::newRow("colon: alternate data stream") << "Kestrel.exe:payload" << "the name has the character :";
        // The name ends in a letter, so its leading dots are no problem and the slash is what gets
        // reported.
        QTest::newRow("slash") << "../Kestrel" << "the name has the character /";
        QTest::newRow("backslash") << "a\\b" << "the name has the character \\";
        QTest::newRow("line break") << "Kestrel\nWScript.Quit" << "the name has a control character";
        QTest::newRow("tab") << "a\tb" << "the name has a control character";
        // 0x1f is the last control code before the space, 0x20, which is allowed inside a name.
        QTest::newRow("unit separator 0x1f") << QString("a") + QChar(0x1f) << "the name has a control character";
        QTest::newRow("trailing dot") << "Kestrel." << trailing;
        QTest::newRow("trailing space") << "Kestrel " << trailing;
        // The two relative folder names need no message of their own, since both end with a dot.
        QTest::newRow("dot") << "." << trailing;
        QTest::newRow("dot dot") << ".." << trailing;
        QTest::newRow("CON") << "CON" << device;
        QTest::newRow("prn lower case") << "prn" << device;
        QTest::newRow("Aux mixed case with extension") << "Aux.txt" << device;
        QTest::newRow("NUL with two extensions") << "nul.tar.gz" << device;
        QTest::newRow("COM1") << "COM1" << device;
        QTest::newRow("com9 with extension") << "com9.log" << device;
        QTest::newRow("LPT1") << "LPT1" << device;
        QTest::newRow("lpt9") << "lpt9.dat" << device;
        // The superscript digit counts like the plain 1. It is not ASCII, so the literal is
        // decoded from UTF-8 explicitly.
        QTest::newRow("COM superscript one") << QString::fromUtf8("COM¹") << device;
        // Spaces between the device name and the dot do not hide it: what is left before the
        // extension is still CON.
        QTest::newRow("spaces before the extension") << "CON  .txt" << device;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(WindowsNameProblem(name), problem);
    }
};

// The function under test works on strings alone, so no application object is created.
QTEST_APPLESS_MAIN(TestWindowsFileName)
#include "tst_windowsfilename.moc"
