#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "install/unix/CPwdDlg.h"

#include <QApplication>
#include <QLineEdit>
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

    // The dark password dialog has its own palette; the windows behind it keep the brand's.
    void passwordDialogKeepsTheBrandColours()
    {
        g_baseColor = QColor(40, 44, 52);
        ApplyBrandColours();
        QWidget wizard;
        {
            CPwdDlg dialog(&wizard);
            QCOMPARE(dialog.palette().color(QPalette::Base), QColor(75, 75, 75));
            QCOMPARE(dialog.palette().color(QPalette::Button), QColor(50, 50, 50));
            QCOMPARE(dialog.m_passwordEdit->palette().color(QPalette::Text), QColor(Qt::white));
        }
        CheckBrandPalette(QApplication::palette());
        CheckBrandPalette(wizard.palette());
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
