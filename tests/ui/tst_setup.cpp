#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "download/CDlProgressBarWnd.h"
#include "ui/Setup.h"
#include "ui/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// A manager whose runs start but never fetch anything: the test ends them with Finish().
class HeldManager : public RecordingManager
{
public:
    void StartInstall(bool consoleMode) override
    {
        m_calls << QString("StartInstall %1").arg(consoleMode);
        m_consoleMode = consoleMode;
    }
    void Finish() { EndWithMessage("finished"); }
};

// A manager that runs a callback while it unpacks, as a button press would arrive while an
// unpack lets events through.
class UnpackingManager : public RecordingManager
{
public:
    bool Uncompress(const QString &archive) override
    {
        const bool ok = RecordingManager::Uncompress(archive);
        if (m_duringUnpack)
            m_duringUnpack();
        return ok;
    }
    std::function<void()> m_duringUnpack;
};

}  // namespace

class TestSetup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    FaultServer m_faults;

    // The brand offers these applications in this order (names equal to the keys).
    static void Offer(const QStringList &keys, const QStringList &serverVersions = {},
                      const QStringList &installedVersions = {})
    {
        for (int i = 0; i < AppCount; ++i) {
            g_apps[i].serverVersion = serverVersions.value(i);
            g_apps[i].installedVersion = installedVersions.value(i);
        }
        for (const QString &key : keys)
            for (AppInfo &app : g_apps)
                if (app.key == key) {
                    app.displayName = key;
                    g_offeredApps << key;
                }
    }

    template <typename Manager = HeldManager>
    std::unique_ptr<Setup> MakeWizard(const QString &previousDir = QString(), Manager **managerOut = nullptr)
    {
        auto *manager = new Manager;
        qputenv("TMPDIR", m_temp.path().toUtf8());
        manager->CreateTempDir();  // as the start-up does
        qunsetenv("TMPDIR");
        manager->m_installDir = "/usr/local/bin/Solvane";
        manager->m_previousDir = previousDir;
        if (managerOut)
            *managerOut = manager;
        auto wizard = std::make_unique<Setup>(manager, nullptr);
        wizard->show();
        return wizard;
    }

    static HeldManager *Held(Setup &wizard) { return static_cast<HeldManager *>(wizard.m_manager); }

    static void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The visible application boxes from top to bottom.
    static QStringList VisibleAppBoxes(Setup &wizard)
    {
        QList<QCheckBox *> boxes;
        for (QCheckBox *box : wizard.m_appBoxes)
            if (box->isVisible())
                boxes << box;
        std::sort(boxes.begin(), boxes.end(), [](QCheckBox *a, QCheckBox *b) { return a->y() < b->y(); });
        QStringList texts;
        for (QCheckBox *box : boxes)
            texts << box->text() + (box->isChecked() ? " [x]" : " [ ]");
        return texts;
    }

private slots:
    void initTestCase() { LoadShippedTranslations(); }

    void init()
    {
        ResetSharedState();
        SetBrand(1);
        g_serverBaseUrl = m_faults.BaseUrl() + "stall/";
    }

    void construction_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("previousDir");
        QTest::addColumn<QStringList>("expectedBoxes");
        QTest::addColumn<bool>("driversChecked");
        const QStringList server = {"3.2", "1.0", "", "1.7", "2.0", "5.3"};
        QTest::newRow("first installation, brand order")
            << QStringList{"Vesper", "Kestrel", "Orbis2"} << QStringList() << QString()
            << QStringList{"Vesper (5.3) [x]", "Kestrel (3.2) [x]", "Orbis2 [x]"} << true;
        QTest::newRow("up to date unticked, outdated and missing ticked")
            << QStringList{"Kestrel", "Orbis", "Quill", "Nimbus"} << QStringList{"3.2", "0.9", "", "", "2.0"}
            << QString("/opt/Previous")
            << QStringList{"Kestrel (3.2) [ ]", "Orbis (1.0) [x]", "Quill (1.7) [x]", "Nimbus (2.0) [ ]"} << false;
    }

    void construction()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, installed);
        QFETCH(QString, previousDir);
        QFETCH(QStringList, expectedBoxes);
        QFETCH(bool, driversChecked);
        Offer(offered, {"3.2", "1.0", "", "1.7", "2.0", "5.3"}, installed);
        g_offerMidi = true;
        auto wizard = MakeWizard(previousDir);
        QCOMPARE(wizard->windowTitle(), QString("Install Tool"));
        QCOMPARE(wizard->focusWidget(), wizard->m_nextButton);
        QVERIFY(wizard->m_defaultRadio->isChecked());
        QVERIFY(wizard->m_summaryLabel->isVisible());
        QCOMPARE(VisibleAppBoxes(*wizard), QStringList());  // Default mode shows the summary only
        Click(wizard->m_customRadio);
        QCOMPARE(VisibleAppBoxes(*wizard), expectedBoxes);
        QVERIFY(!wizard->m_summaryLabel->isVisible());
        QVERIFY(wizard->m_corvinToolBox->isVisible() && wizard->m_corvinToolBox->isChecked());
        QCOMPARE(wizard->m_driversBox->isChecked(), driversChecked);
        QCOMPARE(wizard->m_midiBox->isChecked(), driversChecked);
        QVERIFY(wizard->m_manualsBox->isChecked() && wizard->m_profilesBox->isChecked());
        QCOMPARE(wizard->m_folderEdit->text(), QString("Solvane"));
        QCOMPARE(wizard->m_baseDirEdit->text(), QString("/usr/local/bin"));
        QVERIFY(!wizard->m_baseDirEdit->isEnabled());
        QCOMPARE(wizard->m_languageCombo->count(), LanguageCount);
        QCOMPARE(wizard->m_languageCombo->itemText(10), QString("Ελληνικά "));
        QCOMPARE(Held(*wizard)->m_downloader.m_progress, wizard->m_progressWnd);
        QCOMPARE(Held(*wizard)->m_ownerWidget, wizard.get());
    }

    void progressBarInBrandColour()
    {
        g_barColor = QColor(0, 180, 255);
        auto wizard = MakeWizard();
        QCOMPARE(wizard->m_progressWnd->m_bar->styleSheet(),
                 QString("QProgressBar { border: 2px solid grey; border-radius: 5px; text-align: center; } "
                         "QProgressBar::chunk { background-color: #00b4ff; width: 20px; }"));
    }

    // Enter means Next, also in the folder field; Escape closes the window.
    void keyboard()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        QTest::keyClick(wizard.get(), Qt::Key_Return);
        QVERIFY(wizard->m_dirPage->isVisible());
        QTest::keyClick(wizard->m_folderEdit, Qt::Key_Enter);
        QCOMPARE(Held(*wizard)->m_calls, QStringList{"StartInstall 0"});
        Held(*wizard)->Finish();
        QTest::keyClick(wizard.get(), Qt::Key_Return);  // no Next on the progress page: nothing
        QCOMPARE(Held(*wizard)->m_calls, QStringList{"StartInstall 0"});
        QTest::keyClick(wizard.get(), Qt::Key_Escape);
        QVERIFY(!wizard->isVisible());
    }

    // The window keeps one size on every page, in both modes and in every language; the
    // maker's notice keeps its place whichever buttons are shown.
    void oneWindowSize()
    {
        Offer({"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}, {"3.2", "1.0", "", "1.7", "2.0", "5.3"});
        g_offerMidi = true;
        g_showMakerNotice = true;
        auto wizard = MakeWizard();
        QLabel *notice = nullptr;
        for (QLabel *label : wizard->findChildren<QLabel *>())
            if (label->text() == MakerNotice())
                notice = label;
        QVERIFY(notice);
        const QSize size = wizard->size();
        const QPoint noticeAt = notice->mapTo(wizard.get(), QPoint());
        QSet<QString> seen;
        const auto check = [&](const QString &where) {
            QCoreApplication::processEvents();
            QCOMPARE(wizard->size(), size);
            // Nothing is squeezed below what it needs.
            const QSize needed = wizard->layout()->totalMinimumSize();
            QVERIFY2(needed.width() <= size.width() && needed.height() <= size.height(), qPrintable(where));
            QCOMPARE(notice->mapTo(wizard.get(), QPoint()), noticeAt);
            seen << where;
        };
        for (int language = 0; language < LanguageCount; ++language) {
            wizard->m_languageCombo->setCurrentIndex(language);
            Click(wizard->m_customRadio);
            check(QString("custom %1").arg(language));
            Click(wizard->m_defaultRadio);
            check(QString("default %1").arg(language));
            Click(wizard->m_nextButton);
            check(QString("directory %1").arg(language));
            Click(wizard->m_previousButton);
        }
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        wizard->m_progressWnd->m_runText = "Item 12 of 12 · 1,030 of 1,030 MiB · about 59 min left";
        wizard->m_progressWnd->Refresh();
        check("progress");
        QString many = "Successfull ( /usr/local/bin/Solvane ).\n\nWARNING - Missing files :\n";
        for (int i = 0; i < 40; ++i)
            many += QString("\nPackage%1.zip").arg(i);
        Held(*wizard)->EndWithMessage(many);
        check("long closing text");
        QCOMPARE(seen.size(), 3 * LanguageCount + 2);
        SetLanguage(0);
    }

    // Two applications of the same name: one box, and no box as a window of its own.
    void sameNameTwice()
    {
        Offer({"Kestrel", "Orbis"});
        g_apps[Orbis].displayName = "Kestrel";
        g_offeredApps = QStringList{"Kestrel", "Kestrel"};
        auto wizard = MakeWizard();
        Click(wizard->m_customRadio);
        QCOMPARE(VisibleAppBoxes(*wizard), QStringList{"Kestrel [x]"});
        for (QWidget *window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible() || window == wizard.get(), window->metaObject()->className());
        QCOMPARE(wizard->m_appBoxes[Orbis]->window(), wizard.get());
    }

    void componentsNotOfferedStayHidden()
    {
        Offer({"Kestrel"});
        g_offerManuals = false;
        g_offerDrivers = false;
        auto wizard = MakeWizard();
        Click(wizard->m_customRadio);
        QVERIFY(!wizard->m_manualsBox->isVisible());
        QVERIFY(!wizard->m_driversBox->isVisible());
        QVERIFY(!wizard->m_midiBox->isVisible());  // MIDI is not offered by default
        QVERIFY(wizard->m_profilesBox->isVisible());
        QVERIFY(!wizard->m_appBoxes[Orbis]->isVisible());
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("defaults");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default list") << QStringList{"Orbis", "Unknown", "Kestrel"}
                                      << "\nSoftware installed by default :\n\n- Orbis (1.0)\n- Kestrel (3.2)\n\n"
                                         "Use CUSTOM for the other software installation.";
        QTest::newRow("empty list: all six in canonical order")
            << QStringList() << "\nSoftware installed by default :\n\n- Kestrel (3.2)\n- Orbis (1.0)\n- Orbis2 ()\n"
                                "- Quill (1.7)\n- Nimbus (2.0)\n- Vesper (5.3)\n\n"
                                "Use CUSTOM for the other software installation.";
    }

    void summary()
    {
        QFETCH(QStringList, defaults);
        QFETCH(QString, expected);
        Offer({"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}, {"3.2", "1.0", "", "1.7", "2.0", "5.3"});
        g_defaultApps = defaults;
        auto wizard = MakeWizard();
        QCOMPARE(wizard->m_summaryLabel->text(), expected);
    }

    void modeChanges()
    {
        Offer({"Kestrel", "Vesper"});
        auto wizard = MakeWizard();
        Click(wizard->m_customRadio);
        QCOMPARE(VisibleAppBoxes(*wizard).size(), 2);
        Click(wizard->m_uninstallRadio);
        QCOMPARE(VisibleAppBoxes(*wizard).size(), 0);
        QVERIFY(wizard->m_summaryLabel->isVisible() && !wizard->m_corvinToolBox->isVisible());
        Click(wizard->m_defaultRadio);
        QVERIFY(wizard->m_summaryLabel->isVisible() && !wizard->m_manualsBox->isVisible());
    }

    void languageChangeRetranslatesTheListedWidgets()
    {
        Offer({"Kestrel"}, {"3.2"});
        g_offerMidi = true;
        auto wizard = MakeWizard();
        wizard->m_statusLabel->setText("status");
        wizard->m_languageCombo->setCurrentIndex(2);  // Deutsch
        QCOMPARE(GetLanguage(), 2);
        QCOMPARE(wizard->m_defaultRadio->text(), QString("Standard"));
        QCOMPARE(wizard->m_customRadio->text(), QString("Benutzerdefiniert"));
        QCOMPARE(wizard->m_uninstallRadio->text(), QString("Deinstallieren"));
        QCOMPARE(wizard->m_manualsBox->text(), QString("Handbücher"));
        QCOMPARE(wizard->m_profilesBox->text(), QString("Profile"));
        QCOMPARE(wizard->m_driversBox->text(), QString("USB-Treiber"));
        QCOMPARE(wizard->m_dirLabel->text(), QString("Installationsverzeichnis auswählen :"));
        QCOMPARE(wizard->m_previousButton->text(), QString("Zurück"));
        QCOMPARE(wizard->m_nextButton->text(), QString("Weiter"));
        QCOMPARE(wizard->m_closeButton->text(), QString("Schließen"));
        QVERIFY(wizard->m_summaryLabel->text().startsWith("\nStandardmäßig installierte Software :\n\n- Kestrel (3.2)"));
        // these keep their texts
        QCOMPARE(wizard->m_appBoxes[Kestrel]->text(), QString("Kestrel (3.2)"));
        QCOMPARE(wizard->m_corvinToolBox->text(), QString("Corvin Tool"));
        QCOMPARE(wizard->m_midiBox->text(), QString("LoopBe1 (Virtual MIDI Driver)"));
        QCOMPARE(wizard->windowTitle(), QString("Install Tool"));
        QCOMPARE(wizard->m_statusLabel->text(), QString("status"));
        QCOMPARE(wizard->m_languageCombo->itemText(2), QString("Deutsch"));
        QCOMPARE(wizard->m_flagButton->icon().pixmap(32, 32).toImage(), wizard->m_icons[2].toImage());

        // Greek shows tile 13; a language without its own profiles text falls back to English.
        wizard->m_languageCombo->setCurrentIndex(10);
        QCOMPARE(wizard->m_flagButton->icon().pixmap(32, 32).toImage(), wizard->m_icons[13].toImage());
        QCOMPARE(wizard->m_profilesBox->text(), QString("Profiles"));
        SetLanguage(0);
    }

    void defaultRun()
    {
        Offer({"Kestrel", "Orbis", "Vesper"});
        g_defaultApps = QStringList{"Kestrel", "Vesper"};
        g_offerManuals = false;
        g_installManuals = false;
        g_offerMidi = true;
        auto wizard = MakeWizard();
        Click(wizard->m_nextButton);
        QVERIFY(wizard->m_dirPage->isVisible() && wizard->m_previousButton->isVisible());
        wizard->m_folderEdit->setText("Show Rig");
        Click(wizard->m_nextButton);
        QCOMPARE(Held(*wizard)->m_calls, QStringList{"StartInstall 0"});
        QCOMPARE(g_apps[Kestrel].selectedName, QString("Kestrel"));
        QCOMPARE(g_apps[Orbis].selectedName, QString());
        QCOMPARE(g_apps[Vesper].selectedName, QString("Vesper"));
        QCOMPARE(g_corvinToolSelected, QString("Corvin Tool"));
        QVERIFY(g_installSoftware && !g_corvinToolOnly);
        QVERIFY(!g_installManuals);  // not offered: keeps its flag
        QVERIFY(g_installProfiles && g_installDrivers && g_installMidi);
        QCOMPARE(Held(*wizard)->m_installDir, QString("/usr/local/bin/Show Rig"));
        QVERIFY(wizard->m_progressPage->isVisible() && !wizard->m_nextButton->isVisible());
        QVERIFY(wizard->m_busy);
        Held(*wizard)->Finish();
        QVERIFY(!wizard->m_busy);
        QCOMPARE(wizard->m_statusLabel->text(), QString("finished"));
        QVERIFY(!wizard->m_progressWnd->isVisible());
    }

    void customRuns_data()
    {
        QTest::addColumn<QStringList>("checkedApps");
        QTest::addColumn<bool>("corvin");
        QTest::addColumn<bool>("driversBox");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("corvinOnly");
        QTest::addColumn<bool>("drivers");
        QTest::newRow("Corvin Tool alone forces the drivers") << QStringList() << true << false << true << true << true;
        QTest::newRow("an application and the tool") << QStringList{"Orbis"} << true << false << true << false << false;
        QTest::newRow("nothing checked still starts") << QStringList() << false << false << false << false << false;
    }

    void customRuns()
    {
        QFETCH(QStringList, checkedApps);
        QFETCH(bool, corvin);
        QFETCH(bool, driversBox);
        QFETCH(bool, software);
        QFETCH(bool, corvinOnly);
        QFETCH(bool, drivers);
        Offer({"Kestrel", "Orbis"});
        auto wizard = MakeWizard("/opt/Previous");
        Click(wizard->m_customRadio);
        for (int i = 0; i < AppCount; ++i)
            wizard->m_appBoxes[i]->setChecked(checkedApps.contains(g_apps[i].key));
        wizard->m_corvinToolBox->setChecked(corvin);
        wizard->m_driversBox->setChecked(driversBox);
        wizard->m_manualsBox->setChecked(false);
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QCOMPARE(Held(*wizard)->m_calls, QStringList{"StartInstall 0"});
        QCOMPARE(g_installSoftware, software);
        QCOMPARE(g_corvinToolOnly, corvinOnly);
        QCOMPARE(g_installDrivers, drivers);
        QVERIFY(!g_installManuals && g_installProfiles);
        QCOMPARE(g_corvinToolSelected, corvin ? QString("Corvin Tool") : QString());
        for (int i = 0; i < AppCount; ++i)
            QCOMPARE(g_apps[i].selectedName, checkedApps.contains(g_apps[i].key) ? g_apps[i].key : QString());
    }

    // A run refused because another works in the same install folder says so in a message box
    // as well as on the page.
    void anotherRunInTheFolderIsShownInABox()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QString boxText;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&boxText]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->accept();
            }
        });
        closer.start(0);  // runs inside the box's own event loop
        Held(*wizard)->EndWithMessage("Failed\n\nanother installation of Solvane into /usr/local/bin/Solvane is running",
                                      CSetupManager::AnotherRun);
        closer.stop();
        QCOMPARE(boxText, QString("another installation of Solvane into /usr/local/bin/Solvane is running"));
        QVERIFY(!wizard->m_busy);
    }

    void uninstallRun()
    {
        Offer({"Kestrel", "Quill"});
        auto wizard = MakeWizard();
        Click(wizard->m_uninstallRadio);
        Click(wizard->m_nextButton);
        QCOMPARE(wizard->m_page, 1);
        QVERIFY(wizard->m_progressPage->isVisible());
        QCOMPARE(Held(*wizard)->m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
        QCOMPARE(g_apps[Quill].selectedName, QString("Quill"));
        QCOMPARE(g_apps[Orbis].selectedName, QString());  // no display name
        QCOMPARE(g_corvinToolSelected, QString("Corvin Tool"));
        QCOMPARE(wizard->m_statusLabel->text(), QString("Successfull"));
        QVERIFY(!wizard->m_busy);
    }

    void installDirectory_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("baseAfterBrowse");
        QTest::addColumn<QString>("installDir");
        QTest::newRow("the installation folder itself keeps its parent")
            << "Show" << "D:/Apps/Show" << "D:/Apps/" << "D:/Apps/Show";
        QTest::newRow("a parent folder") << "Show" << "D:/Apps" << "D:/Apps/" << "D:/Apps/Show";
        QTest::newRow("backslashes") << "Show" << "D:\\Apps" << "D:/Apps/" << "D:/Apps/Show";
        QTest::newRow("trailing slash") << "Show" << "/opt/Show/" << "/opt/" << "/opt/Show";
        QTest::newRow("name ending like the folder is another folder")
            << "Show" << "/opt/MyShow" << "/opt/MyShow/" << "/opt/MyShow/Show";
        QTest::newRow("empty folder name gives the brand name") << "" << "/opt" << "/opt/" << "/opt/Solvane";
        QTest::newRow("cancelled chooser changes nothing") << "Show" << "" << "/usr/local/bin" << "/usr/local/bin/Show";
    }

    void installDirectory()
    {
        QFETCH(QString, folder);
        QFETCH(QString, chosen);
        QFETCH(QString, baseAfterBrowse);
        QFETCH(QString, installDir);
        auto wizard = MakeWizard();
        wizard->m_folderEdit->setText(folder);
        wizard->ApplyChosenFolder(chosen);
        QCOMPARE(wizard->m_baseDirEdit->text(), baseAfterBrowse);
        wizard->ApplyInstallDir(false);
        QCOMPARE(wizard->m_manager->m_installDir, installDir);
    }

    // The unattended run takes the manager's own folder, normalised the same way.
    void installDirectoryFromManager_data()
    {
        QTest::addColumn<QString>("managerDir");
        QTest::addColumn<QString>("installDir");
        QTest::newRow("already normal") << "/opt/Show" << "/opt/Show";
        QTest::newRow("backslashes in the parent") << "D:\\Apps/Show" << "D:/Apps/Show";
        QTest::newRow("no folder name gives the brand name") << "/opt/" << "/opt/Solvane";
    }

    void installDirectoryFromManager()
    {
        QFETCH(QString, managerDir);
        QFETCH(QString, installDir);
        auto wizard = MakeWizard();
        wizard->m_folderEdit->setText("Ignored");
        wizard->m_manager->SetInstallDir(managerDir);
        wizard->ApplyInstallDir(true);
        QCOMPARE(wizard->m_manager->m_installDir, installDir);
    }

    // Previous or a close request while a package downloads: the run ends as "Failed".
    void interruptingADownload_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Previous") << false;
        QTest::newRow("close request") << true;
    }

    void interruptingADownload()
    {
        QFETCH(bool, closeWindow);
        Offer({"Kestrel"});
        RecordingManager *manager = nullptr;
        auto wizard = MakeWizard<RecordingManager>(QString(), &manager);
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QTRY_VERIFY(!manager->m_downloader.m_ready);
        const QString tempDir = manager->m_tempDir;
        QCOMPARE(wizard->m_statusLabel->text(), QString("Downloading Common"));
        if (closeWindow)
            QVERIFY(wizard->close());
        else
            Click(wizard->m_previousButton);
        QCOMPARE(wizard->m_statusLabel->text(), QString("Failed"));
        QCOMPARE(manager->m_doneCount, 1);
        QVERIFY(!wizard->m_busy);
        if (closeWindow) {
            QVERIFY(!wizard->isVisible());
            QVERIFY(!QDir(tempDir).exists());
            return;
        }
        QCOMPARE(wizard->m_page, 0);
        QVERIFY(wizard->m_configPage->isVisible() && !wizard->m_progressPage->isVisible());
        // Previous again, now idle, cancels nothing and reports nothing.
        Click(wizard->m_nextButton);
        Click(wizard->m_previousButton);
        QCOMPARE(manager->m_doneCount, 1);
    }

    void secondRunInTheSameProcess()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        Held(*wizard)->Finish();
        Click(wizard->m_previousButton);
        QCOMPARE(wizard->m_page, 0);
        Click(wizard->m_customRadio);
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QCOMPARE(Held(*wizard)->m_calls, (QStringList{"StartInstall 0", "StartInstall 0"}));
        QVERIFY(wizard->m_busy);
        Held(*wizard)->Finish();
        QVERIFY(!wizard->m_busy);
    }

    // A close during an unpack takes effect right after it: nothing more is fetched or
    // unpacked, the run reports "Failed" and the window closes.
    void closeDuringAnUnpack()
    {
        g_serverBaseUrl = m_faults.BaseUrl() + "flaky/closeDuringAnUnpack/";
        Offer({"Kestrel"});
        UnpackingManager *manager = nullptr;
        auto wizard = MakeWizard<UnpackingManager>(QString(), &manager);
        manager->m_duringUnpack = [&]() { wizard->close(); };
        Click(wizard->m_customRadio);
        wizard->m_appBoxes[Kestrel]->setChecked(false);
        wizard->m_corvinToolBox->setChecked(false);  // the queue: Manuals.zip, Profiles.zip
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QTRY_COMPARE_WITH_TIMEOUT(manager->m_doneCount, 1, 10000);
        QCOMPARE(manager->m_calls.filter("Uncompress"), QStringList{"Uncompress Manuals.zip"});
        for (const QByteArray &head : m_faults.m_requestHeads)
            QVERIFY2(!head.startsWith("GET /flaky/closeDuringAnUnpack/Profiles.zip"), head.constData());
        QCOMPARE(manager->m_messages.last(), QString("Failed"));
        QCOMPARE(manager->m_result, CSetupManager::Failed);
        QVERIFY(!wizard->isVisible());
    }

    // While a step runs without a transfer (unpacking, scripts), neither Previous nor a close
    // request may cut the run short: Previous waits, the close comes when the run has reported.
    void busyWithoutTransfer()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        const QString tempDir = Held(*wizard)->m_tempDir;
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        Click(wizard->m_previousButton);
        QVERIFY(wizard->m_progressPage->isVisible());
        QVERIFY(!wizard->close());
        QVERIFY(wizard->isVisible());
        QVERIFY(QDir(tempDir).exists());
        Held(*wizard)->Finish();
        QVERIFY(!wizard->isVisible());
        QVERIFY(!QDir(tempDir).exists());
        QCOMPARE(wizard->m_statusLabel->text(), QString("finished"));
    }

};

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
