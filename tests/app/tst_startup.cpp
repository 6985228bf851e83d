#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "install/unix/CPwdDlg.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

// The application-wide look that main sets up, and what it shows when the start-up fails.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    static void CheckBrandPalette(const QPalette &palette)
    {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, QPalette::Button), g_baseColor);
            QCOMPARE(palette.color(group, QPalette::Base), g_baseColor);
            for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                QCOMPARE(palette.color(group, role), g_textColor);
        }
    }

private slots:
    void init()
    {
        ResetSharedState();
        InitResources();
    }

    void applicationLook()
    {
        const QString family = QApplication::font().family();
        SetUpApplicationLook();
        QCOMPARE(QApplication::style()->objectName(), QString("fusion"));  // before the style sheet wraps it
        g_baseColor = QColor(40, 44, 52);
        g_textColor = QColor(250, 250, 200);
        ApplyBrandColours();
        QCOMPARE(QApplication::font().family(), family);
        QCOMPARE(QApplication::font().pointSize(), 12);
        CheckBrandPalette(QApplication::palette());
        const QString sheet = qApp->styleSheet();
        QCOMPARE(sheet.size(), 878 - 2 + 7);  // the placeholder became "#c05100"
        QVERIFY(sheet.startsWith("QPushButton { background: #c05100 }QCheckBox::indicator:unchecked { image: "
                                 "url(:/Setup/Images/CheckBoxUncheck.png); }"));
        QVERIFY(sheet.endsWith("QRadioButton::indicator:checked:pressed { image: url(:/Setup/Images/RadioChecked.png); }"));
    }

    // The password prompt says whose password it wants and for what; Cancel, Escape and the
    // close button cancel (never a wrong try); the line after a wrong try is shown on request.
    void passwordDialog_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Enter in the field") << "enter" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("close button") << "close" << int(QDialog::Rejected);
    }

    void passwordDialog()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        SetBrand(1);
        RecordingManager brandNames;  // derives the brand's names
        LoadTranslations(":/Setup/Resources/");
        g_baseColor = QColor(40, 44, 52);
        ApplyBrandColours();
        QWidget wizard;
        CPwdDlg dialog(&wizard, "ann");
        QCOMPARE(dialog.windowTitle(), QString("Solvane"));
        QVERIFY(dialog.windowFlags() & Qt::WindowTitleHint);
        QCOMPARE(dialog.m_userLabel->text(), QString("Password for ann:"));
        QVERIFY(dialog.isAncestorOf(dialog.m_wrongTryLabel) && dialog.m_wrongTryLabel->isHidden());
        dialog.SetWrongTry(true);
        QVERIFY(!dialog.m_wrongTryLabel->isHidden());
        QCOMPARE(dialog.m_wrongTryLabel->text(), QString("Wrong password. Try again."));
        CheckBrandPalette(dialog.palette());  // the brand's colours, not a look of its own
        QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        dialog.open();
        QTest::keyClicks(dialog.m_passwordEdit, "s3cret pass");
        if (action == "ok")
            buttons->button(QDialogButtonBox::Ok)->click();
        else if (action == "enter")
            QTest::keyClick(dialog.m_passwordEdit, Qt::Key_Return);
        else if (action == "cancel")
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (action == "escape")
            QTest::keyClick(dialog.m_passwordEdit, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.m_passwordEdit->text(), QString("s3cret pass"));
    }

    // Qt's standard buttons follow the chosen language where the system has the toolkit's
    // translations (Debian's qttranslations5-l10n); Greek has none and keeps English.
    void standardButtonsInTheChosenLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("German") << 2 << "Abbrechen";
        QTest::newRow("Japanese") << 14 << "キャンセル";
        QTest::newRow("Greek: English") << 10 << "Cancel";
        QTest::newRow("English") << 0 << "Cancel";
    }

    void standardButtonsInTheChosenLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, cancel);
        LoadTranslations(":/Setup/Resources/");
        SetLanguage(language);
        ApplyToolkitTranslation();
        QWidget wizard;
        CPwdDlg dialog(&wizard, "ann");
        SetLanguage(0);
        ApplyToolkitTranslation();
        QCOMPARE(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->text(), cancel);
    }

    // A real failed start-up: the box names the cause below the no-connection text; a server
    // that answered with something unusable gets a plain error box.
    void startupFailureBox_data()
    {
        QTest::addColumn<QString>("path");         // on a local server; empty: nothing listens
        QTest::addColumn<QString>("informative");  // empty: a plain box
        QTest::addColumn<QString>("text");
        QTest::newRow("connection refused") << "" << "connection refused"
                                            << "Requires an internet connection to continue the installation...";
        QTest::newRow("HTTP 404") << "missing/" << "HTTP 404"
                                  << "Requires an internet connection to continue the installation...";
        QTest::newRow("unusable answer") << "portal/" << ""
                                         << "Start-up failed: the brand file from %1OEM/solvane/solvane.ini is unusable";
    }

    void startupFailureBox()
    {
        QFETCH(QString, path);
        QFETCH(QString, informative);
        QFETCH(QString, text);
        QTemporaryDir served;
        QVERIFY(QDir().mkpath(served.path() + "/portal/OEM/solvane"));
        QFile portal(served.path() + "/portal/OEM/solvane/solvane.ini");
        QVERIFY(portal.open(QIODevice::WriteOnly));
        portal.write("<html><body>Log in</body></html>\n");
        portal.close();
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", served.path()}) == 0);
        NginxServer server(served.path());
        QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
        g_serverBaseUrl = path.isEmpty() ? QString("http://127.0.0.1:%1/").arg(FreeLoopbackPort())
                                         : server.BaseUrl() + path;
        SetBrand(1);
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        auto *manager = new RecordingManager;
        manager->setParent(this);
        CSetupConfig config(manager);
        config.Start();
        QTRY_VERIFY_WITH_TIMEOUT(config.m_done, 15000);
        manager->RemoveTempDir();
        qunsetenv("TMPDIR");
        QVERIFY(!config.m_ok);
        QMessageBox box;
        FillStartupFailureBox(box, config);
        QCOMPARE(box.windowTitle(), QString("ERROR"));
        QVERIFY2(box.text().startsWith(text.arg(g_serverBaseUrl)), qPrintable(box.text()));
        if (informative.isEmpty()) {
            QCOMPARE(box.informativeText(), QString());
            QCOMPARE(box.icon(), QMessageBox::Critical);
            return;
        }
        QCOMPARE(box.informativeText(), "Start-up failed: could not obtain the brand file from " + g_serverBaseUrl
                                            + "OEM/solvane/solvane.ini: " + informative);
        QVERIFY(!box.iconPixmap().isNull());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
