#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "common/TreeNotation.h"
#include "download/CDlProgressBarWnd.h"
#include "download/CManifest.h"
#include "install/CReceipt.h"
#include "install/CRunLog.h"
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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QGlyphRun>
#include <QRawFont>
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
    bool InstallsMidiDriver() const override { return m_installsMidi; }
    QString InstallFolderRefusal() const override { return m_installDir.endsWith("/Deep") ? "too deep" : QString(); }
    bool m_installsMidi = true;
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

// A manager whose installation keeps its receipts in g_receiptFolder.
QString g_receiptFolder;
class ReceiptsManager : public HeldManager
{
public:
    QString ReceiptFolder() const override { return g_receiptFolder; }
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

    // Answers an open question of the wizard with one of its standard buttons.
    static void Answer(QMessageBox *question, QMessageBox::StandardButton button)
    {
        QVERIFY(question && question->isVisible());
        Click(question->button(button));
    }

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
    // A program built without trust keys says in its window that it verifies nothing; one with
    // keys shows no such line.
    void unsignedNoticeInTheWindow_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("notice");  // empty: none
        QTest::newRow("built without keys")
            << QStringList() << "Unsigned server: nothing fetched is verified (this installer was built without trust keys)";
        QTest::newRow("built with keys") << QStringList{"G7zz0vy+39ZKvSLTgXKB4t6XjoedT+erDylNQbu3vsw="} << "";
    }

    void unsignedNoticeInTheWindow()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, notice);
        g_trustKeys = keys;
        auto wizard = MakeWizard();
        g_trustKeys.clear();
        QCOMPARE(wizard->m_unsignedNotice != nullptr, !notice.isEmpty());
        if (notice.isEmpty())
            return;
        QVERIFY(wizard->m_unsignedNotice->isVisible());
        QCOMPARE(wizard->m_unsignedNotice->text(), notice);
    }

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
        g_defaultApps = QStringList{"Kestrel"};  // a short summary: Custom is the tallest page
        g_offerMidi = true;
        g_showMakerNotice = true;
        SetUpApplicationLook();  // as in the program: the font and the style sheet's indicators count
        ApplyBrandColours();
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
            // Nothing is squeezed below what it needs, and on this screen the pages need no
            // scrolling.
            const QSize pagesNeed = wizard->m_pageArea->widget()->minimumSizeHint();
            const QSize view = wizard->m_pageArea->viewport()->size();
            QVERIFY2(pagesNeed.width() <= view.width() && pagesNeed.height() <= view.height(),
                     qPrintable(where + QString(" pages %1x%2 in %3x%4").arg(pagesNeed.width()).arg(pagesNeed.height()).arg(view.width()).arg(view.height())));
            const QSize needed = wizard->layout()->totalMinimumSize();
            QVERIFY2(needed.width() <= size.width() && needed.height() <= size.height(), qPrintable(where + QString(" %1x%2 in %3x%4").arg(needed.width()).arg(needed.height()).arg(size.width()).arg(size.height())));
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
        qApp->setStyleSheet(QString());
    }

    // An application whose receipts show it installed at the server's version, its files as
    // placed, is shown up to date and starts unticked; one the version file alone calls current
    // is shown as before. Ticked in a Custom run, the up-to-date one is fetched again.
    void upToDateApplicationCanBeForced()
    {
        QTemporaryDir work;
        QVERIFY(MakeTree(work.path(), {"inst/", "inst/Kestrel=v1", "receipts/"}));
        CReceipt receipt;
        receipt.m_package = "Kestrel.zip";
        receipt.m_version = "3.2";
        receipt.m_root = work.path() + "/inst";
        QString error;
        QVERIFY(CReceipt::ListTree(receipt.m_root, &receipt.m_entries, &error));
        QFile file(work.path() + "/receipts/Kestrel.zip.receipt");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(receipt.Compose()) > 0);
        file.close();
        g_receiptFolder = work.path() + "/receipts";
        Offer({"Kestrel", "Orbis"}, {"3.2", "1.0"}, {"3.2", "1.0"});
        ReceiptsManager *manager = nullptr;
        auto wizard = MakeWizard<ReceiptsManager>("/usr/local/bin/Solvane", &manager);
        g_receiptFolder.clear();
        QVERIFY2(wizard->m_summaryLabel->text().contains("- Kestrel (3.2, up to date)\n- Orbis (1.0)\n"),
                 qPrintable(wizard->m_summaryLabel->text()));
        Click(wizard->m_customRadio);
        QCOMPARE(VisibleAppBoxes(*wizard), (QStringList{"Kestrel (3.2, up to date) [ ]", "Orbis (1.0) [ ]"}));
        wizard->m_languageCombo->setCurrentIndex(1);
        QCOMPARE(wizard->m_appBoxes[Kestrel]->text(), QString("Kestrel (3.2, à jour)"));
        wizard->m_languageCombo->setCurrentIndex(0);
        Click(wizard->m_appBoxes[Kestrel]);
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QCOMPARE(manager->m_calls.last(), QString("StartInstall 0"));
        QCOMPARE(manager->m_forced, QStringList{"Kestrel.zip"});
        QCOMPARE(g_apps[Kestrel].selectedName, QString("Kestrel"));
        QVERIFY(g_apps[Orbis].selectedName.isEmpty());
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

    // A folder the manager refuses outright keeps the folder page, with the reason in a box,
    // and starts nothing; the next choice goes through.
    void refusedFolderKeepsTheFolderPage()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        Click(wizard->m_nextButton);
        wizard->m_folderEdit->setText("Deep");
        Click(wizard->m_nextButton);
        auto *box = wizard->findChild<QMessageBox *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QString("too deep"));
        QVERIFY(wizard->m_dirPage->isVisible());
        QCOMPARE(Held(*wizard)->m_calls, QStringList());
        Click(box->button(QMessageBox::Ok));
        wizard->m_folderEdit->setText("Shallow");
        Click(wizard->m_nextButton);
        QCOMPARE(Held(*wizard)->m_calls, QStringList{"StartInstall 0"});
        QCOMPARE(wizard->m_manager->m_installDir, QString("/usr/local/bin/Shallow"));
    }

    void uninstallRun()
    {
        Offer({"Kestrel", "Quill"});
        auto wizard = MakeWizard();
        Click(wizard->m_uninstallRadio);
        Click(wizard->m_nextButton);
        Answer(wizard->m_uninstallQuestion, QMessageBox::Yes);
        QCOMPARE(wizard->m_page, 1);
        QVERIFY(wizard->m_progressPage->isVisible());
        QCOMPARE(Held(*wizard)->m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
        QCOMPARE(g_apps[Quill].selectedName, QString("Quill"));
        QCOMPARE(g_apps[Orbis].selectedName, QString());  // no display name
        QCOMPARE(g_corvinToolSelected, QString("Corvin Tool"));
        QCOMPARE(wizard->m_statusLabel->text(), QString("Successfull"));
        QVERIFY(!wizard->m_busy);
    }

    // The server gave nothing usable (no brand file, so no application is offered): only the
    // uninstallation can be chosen, the window says why, and it runs as the Uninstall choice does.
    void onlyUninstallWithoutTheServer()
    {
        auto wizard = MakeWizard("/usr/local/bin/Solvane");
        const QString note = "The server gave nothing usable (the server's manifest expired on 2026-01-02 03:04 UTC); "
                             "uninstalling what the receipts list, without the menu entries the brand file names";
        wizard->OfferOnlyUninstall(note);
        QVERIFY(wizard->m_uninstallRadio->isChecked());
        QVERIFY(!wizard->m_defaultRadio->isEnabled());
        QVERIFY(!wizard->m_customRadio->isEnabled());
        Click(wizard->m_defaultRadio);
        QVERIFY(wizard->m_uninstallRadio->isChecked());
        QVERIFY(wizard->m_serverNotice->isVisible());
        QCOMPARE(wizard->m_serverNotice->text(), note);
        Click(wizard->m_nextButton);
        Answer(wizard->m_uninstallQuestion, QMessageBox::Yes);
        QVERIFY(wizard->m_progressPage->isVisible());
        QCOMPARE(Held(*wizard)->m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
        QCOMPARE(wizard->m_statusLabel->text(), QString("Successfull"));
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
            QVERIFY(!wizard->close());  // not before the question is answered
        else
            Click(wizard->m_previousButton);
        Answer(wizard->m_cancelQuestion, QMessageBox::Yes);
        QCOMPARE(wizard->m_statusLabel->text(), QString("Cancelled\n\nNot installed:\nCommon.zip\nFirmwares.zip\n"
                                                         "Firmwares.ini\nsolvane.cfg\nManuals.zip\nProfiles.zip\n"
                                                         "Kestrel.zip\nVersions.ini"));
        QCOMPARE(wizard->ExitCode(), 5);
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
        manager->m_duringUnpack = [&]() {
            wizard->close();
            Answer(wizard->m_cancelQuestion, QMessageBox::Yes);
        };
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
        QCOMPARE(wizard->m_statusLabel->text(), QString("Cancelled\n\nInstalled:\nManuals.zip\n\nNot installed:\n"
                                                         "Profiles.zip"));
        QVERIFY(!wizard->isVisible());
    }

    // While a step runs without a transfer (unpacking, scripts), neither Previous nor a close
    // request may cut the run short: once confirmed, the configuration page or the close comes
    // when the run has reported; meanwhile the page says so.
    void busyWithoutTransfer_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Previous") << false;
        QTest::newRow("close request") << true;
    }

    void busyWithoutTransfer()
    {
        QFETCH(bool, closeWindow);
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        const QString tempDir = Held(*wizard)->m_tempDir;
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        if (closeWindow)
            QVERIFY(!wizard->close());
        else
            Click(wizard->m_previousButton);
        Answer(wizard->m_cancelQuestion, QMessageBox::Yes);
        QVERIFY(wizard->isVisible() && wizard->m_progressPage->isVisible());
        QCOMPARE(wizard->m_statusLabel->text(), QString("Cancelling: the step in progress ends first..."));
        QVERIFY(QDir(tempDir).exists());
        Held(*wizard)->Finish();
        QCOMPARE(wizard->isVisible(), !closeWindow);
        QCOMPARE(wizard->m_configPage->isVisible(), !closeWindow);
        QCOMPARE(QDir(tempDir).exists(), !closeWindow);
        QCOMPARE(wizard->m_statusLabel->text(), QString("finished"));  // it ended well after all: no "Cancelled"
        QCOMPARE(wizard->ExitCode(), 0);
    }

    // Close, Escape and Previous during an installation ask first; No lets the run go on,
    // Yes cancels it, and the run then says what it installed and what it did not.
    void cancelQuestion_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("yes");
        for (const QString trigger : {"Close", "Escape", "Previous"}) {
            QTest::addRow("%s, No", qPrintable(trigger)) << trigger << false;
            QTest::addRow("%s, Yes", qPrintable(trigger)) << trigger << true;
        }
    }

    void cancelQuestion()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, yes);
        Offer({"Kestrel"});
        RecordingManager *manager = nullptr;
        auto wizard = MakeWizard<RecordingManager>(QString(), &manager);
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QTRY_VERIFY(!manager->m_downloader.m_ready);
        if (trigger == "Close")
            Click(wizard->m_closeButton);
        else if (trigger == "Escape")
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
        else
            Click(wizard->m_previousButton);
        QVERIFY(wizard->m_cancelQuestion);
        QCOMPARE(wizard->m_cancelQuestion->text(), QString("Cancel the installation?"));
        QCOMPARE(wizard->m_cancelQuestion->windowTitle(), QString("Solvane"));
        QCOMPARE(wizard->m_cancelQuestion->defaultButton(), wizard->m_cancelQuestion->button(QMessageBox::No));
        // Asked again while the question is open: still one question.
        Click(wizard->m_closeButton);
        QCOMPARE(wizard->findChildren<QMessageBox *>().size(), 1);
        QVERIFY(wizard->isVisible() && wizard->m_progressPage->isVisible());
        QVERIFY(!manager->m_downloader.m_ready);  // the transfer goes on meanwhile
        Answer(wizard->m_cancelQuestion, yes ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(!wizard->m_cancelQuestion);
        if (!yes) {
            QVERIFY(wizard->isVisible() && wizard->m_progressPage->isVisible() && wizard->m_busy);
            QVERIFY(!manager->m_downloader.m_ready);
            QCOMPARE(manager->m_doneCount, 0);
            return;
        }
        QCOMPARE(manager->m_doneCount, 1);
        QCOMPARE(manager->m_result, CSetupManager::Failed);
        QCOMPARE(wizard->ExitCode(), 5);
        QVERIFY(wizard->m_statusLabel->text().startsWith("Cancelled\n\nNot installed:\nCommon.zip\n"));
        QCOMPARE(wizard->isVisible(), false);  // the last request (Close) decides
    }

    // The run ends by itself while the question is open: the question goes, nothing is cancelled.
    void runEndsWhileTheQuestionIsOpen()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        Click(wizard->m_previousButton);
        QPointer<QMessageBox> question = wizard->m_cancelQuestion;
        QVERIFY(question);
        Held(*wizard)->Finish();
        QTRY_VERIFY(!question);
        QVERIFY(wizard->m_progressPage->isVisible());
        QCOMPARE(wizard->m_statusLabel->text(), QString("finished"));
        QCOMPARE(wizard->ExitCode(), 0);
    }

    // Previous during an unpack stops the transfer that runs beside it and returns to the
    // configuration page once the unpack has ended; nothing more is fetched.
    void previousDuringAnUnpack()
    {
        g_serverBaseUrl = m_faults.BaseUrl() + "flaky/previousDuringAnUnpack/";
        Offer({"Kestrel"});
        UnpackingManager *manager = nullptr;
        auto wizard = MakeWizard<UnpackingManager>(QString(), &manager);
        QString shownWhileWaiting;
        manager->m_duringUnpack = [&]() {
            Click(wizard->m_previousButton);
            Answer(wizard->m_cancelQuestion, QMessageBox::Yes);
            shownWhileWaiting = wizard->m_statusLabel->text();
            QVERIFY(wizard->m_progressPage->isVisible());
        };
        Click(wizard->m_customRadio);
        wizard->m_appBoxes[Kestrel]->setChecked(false);
        wizard->m_corvinToolBox->setChecked(false);  // the queue: Manuals.zip, Profiles.zip
        Click(wizard->m_nextButton);
        Click(wizard->m_nextButton);
        QTRY_COMPARE_WITH_TIMEOUT(manager->m_doneCount, 1, 10000);
        QCOMPARE(shownWhileWaiting, QString("Cancelling: the step in progress ends first..."));
        QCOMPARE(manager->m_calls.filter("Uncompress"), QStringList{"Uncompress Manuals.zip"});
        QVERIFY(wizard->m_configPage->isVisible() && !wizard->m_progressPage->isVisible());
        QCOMPARE(wizard->m_page, 0);
        QCOMPARE(wizard->ExitCode(), 5);
    }

    // Uninstall says what it removes and starts only when the user agrees.
    void uninstallConfirmation_data()
    {
        QTest::addColumn<QString>("previousDir");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("folder");
        QTest::newRow("No") << "" << false << "/usr/local/bin/Solvane";
        QTest::newRow("Yes, the previous installation's folder") << "/opt/Show Rig" << true << "/opt/Show Rig";
    }

    void uninstallConfirmation()
    {
        QFETCH(QString, previousDir);
        QFETCH(bool, yes);
        QFETCH(QString, folder);
        Offer({"Kestrel", "Quill"}, {"3.2", "", "", "1.7"}, {"3.1"});
        auto wizard = MakeWizard(previousDir);
        Click(wizard->m_uninstallRadio);
        Click(wizard->m_nextButton);
        QVERIFY(wizard->m_uninstallQuestion);
        QCOMPARE(wizard->m_uninstallQuestion->text(),
                 "Uninstall removes:\n\n- " + folder + "\n- Kestrel 3.1, Quill, Corvin Tool\n- Manuals\n"
                 "- USB Drivers\n\nContinue?");
        QCOMPARE(Held(*wizard)->m_calls, QStringList());
        Answer(wizard->m_uninstallQuestion, yes ? QMessageBox::Yes : QMessageBox::No);
        if (!yes) {
            QCOMPARE(Held(*wizard)->m_calls, QStringList());
            QVERIFY(wizard->m_configPage->isVisible());
            QCOMPARE(wizard->m_page, 0);
            Click(wizard->m_nextButton);  // asks again
            QVERIFY(wizard->m_uninstallQuestion);
            return;
        }
        QCOMPARE(Held(*wizard)->m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
        QVERIFY(wizard->m_progressPage->isVisible());
    }

    // The questions follow the language picked in the window, their standard buttons too
    // (the toolkit's own translation).
    void questionsInTheChosenLanguage()
    {
        Offer({"Kestrel"});
        auto wizard = MakeWizard();
        wizard->m_languageCombo->setCurrentIndex(2);  // Deutsch
        Click(wizard->m_uninstallRadio);
        Click(wizard->m_nextButton);
        QMessageBox *question = wizard->m_uninstallQuestion;
        QVERIFY(question);
        QVERIFY(question->text().startsWith("Die Deinstallation entfernt:\n"));
        QVERIFY(question->text().endsWith("\n\nFortfahren?"));
        QCOMPARE(question->button(QMessageBox::Yes)->text(), QString("&Ja"));
        QCOMPARE(question->button(QMessageBox::No)->text(), QString("&Nein"));
        Answer(question, QMessageBox::No);
        wizard->m_languageCombo->setCurrentIndex(0);
        QCOMPARE(GetLanguage(), 0);
    }

    // On a screen smaller than the window it shrinks to fit: the pages scroll, Next and Close
    // stay in view. On a large screen it keeps the size its pages need.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("640x400") << QSize(640, 400) << true;
        QTest::newRow("1024x360, too low only") << QSize(1024, 360) << true;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    }

    void fitsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, scrolls);
        Offer({"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}, {"3.2", "1.0", "", "1.7", "2.0", "5.3"});
        g_showMakerNotice = true;
        auto wizard = MakeWizard();
        wizard->FitToScreen(QRect(QPoint(0, 0), screen));
        QCoreApplication::processEvents();
        QVERIFY(wizard->width() <= screen.width() && wizard->height() <= screen.height());
        QCOMPARE(wizard->size() == wizard->m_largestSize, !scrolls);
        Click(wizard->m_customRadio);
        for (QPushButton *button : {wizard->m_nextButton, wizard->m_closeButton}) {
            QVERIFY(button->isVisible());
            const QRect place(button->mapTo(wizard.get(), QPoint()), button->size());
            QVERIFY2(wizard->rect().contains(place), qPrintable(button->text()));
        }
        const bool scrollable = wizard->m_pageArea->horizontalScrollBar()->maximum() > 0
                                || wizard->m_pageArea->verticalScrollBar()->maximum() > 0;
        QCOMPARE(scrollable, scrolls);
        Click(wizard->m_nextButton);
        QVERIFY(wizard->m_dirPage->isVisible());  // Next works on the small screen
    }

    // Support reads in the run log what the window met: one line when it is first shown, none
    // again when it comes back after the driver installers. The offscreen screen is 800x600 at
    // 100 dpi.
    void windowSizeInTheRunLog()
    {
        Offer({"Kestrel"});
        const QString path = m_temp.path() + "/run.log";
        QVERIFY(g_runLog.Open(path, false).isEmpty());
        auto wizard = MakeWizard();
        wizard->hide();
        wizard->show();
        g_runLog.Close();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n').filter("Window: ");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].section("  ", 1),
                 QString("Window: %1x%2 on a screen of 800x600 at 100 dpi, scale 1").arg(wizard->width()).arg(wizard->height()));
        QVERIFY(file.remove());
    }

    // Chinese, Korean and Japanese texts are drawn with real glyphs, not boxes: the installed
    // fonts (fonts-wqy-microhei) have every character of their columns.
    void cjkTextsHaveGlyphs_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese (simplified)") << 11;
        QTest::newRow("Chinese (traditional)") << 12;
        QTest::newRow("Korean") << 13;
        QTest::newRow("Japanese") << 14;
    }

    void cjkTextsHaveGlyphs()
    {
        QFETCH(int, language);
        int checked = 0;
        for (const QString &text : g_translations[language]) {
            if (text.isEmpty())
                continue;
            QTextLayout layout(text, QApplication::font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun &run : layout.glyphRuns())
                QVERIFY2(!run.glyphIndexes().contains(0),
                         qPrintable(QString("no glyph in %1 for a character of \"%2\"").arg(run.rawFont().familyName(), text)));
            ++checked;
        }
        QVERIFY(checked > 20);  // the column was there to check
    }

    // The MIDI driver box only where the platform installs the driver.
    void midiBoxOnlyWhereItActs_data()
    {
        QTest::addColumn<bool>("installsMidi");
        QTest::newRow("Windows") << true;
        QTest::newRow("Linux and macOS") << false;
    }

    void midiBoxOnlyWhereItActs()
    {
        QFETCH(bool, installsMidi);
        Offer({"Kestrel"});
        g_offerMidi = true;
        auto *manager = new HeldManager;
        manager->m_installsMidi = installsMidi;
        manager->m_installDir = "/usr/local/bin/Solvane";
        Setup wizard(manager, nullptr);
        wizard.show();
        Click(wizard.m_customRadio);
        QCOMPARE(wizard.m_midiBox->isVisible(), installsMidi);
        Click(wizard.m_defaultRadio);
        QVERIFY(!wizard.m_midiBox->isVisible());
    }

};

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
