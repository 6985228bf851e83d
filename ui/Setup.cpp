#include "ui/Setup.h"

#include "app/ExitCodes.h"
#include "app/RunRecords.h"
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "download/CDlProgressBarWnd.h"
#include "download/ManifestItems.h"
#include "install/CRunLog.h"
#include "install/CSetupManager.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace {

const int TileSize = 32;
const int FolderTile = 14;
// Language index -> flag tile (Chinese traditional and simplified share the China flag).
const int FlagTiles[LanguageCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 10, 10, 11, 12};
// Room left on the screen for the window's frame and title bar.
const QSize FrameAllowance(16, 48);

QVBoxLayout *Column(int margin, int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout *Row(int margin, int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton *NavigationButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedHeight(32);
    // Enter presses Next alone, never the focused Previous or Close: an Enter on the progress
    // page must not cancel the run.
    button->setAutoDefault(false);
    return button;
}

// For support: what the user saw, in the toolkit's scaled pixels, with the dots per inch and
// the scale the toolkit applies.
QString WindowSizeText(const QWidget &window)
{
    const QScreen *screen = window.screen();
    const QSize size = screen->geometry().size();
    return QString("Window: %1x%2 on a screen of %3x%4 at %5 dpi, scale %6")
        .arg(window.width())
        .arg(window.height())
        .arg(size.width())
        .arg(size.height())
        .arg(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()))
        .arg(screen->devicePixelRatio());
}

}  // namespace

Setup::Setup(CSetupManager *manager, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_page(0),
      m_updating(true),
      m_busy(false),
      m_manager(manager),
      m_pageArea(nullptr),
      m_midiShown(g_offerMidi && manager->InstallsMidiDriver()),
      m_cancelQuestion(nullptr),
      m_uninstallQuestion(nullptr),
      m_closeRequested(false),
      m_returnRequested(false),
      m_cancelConfirmed(false),
      m_sizeLogged(false),
      m_afterCancel(CloseWindow)
{
    setWindowTitle("Install Tool");
    InitLanguage();
    ApplyToolkitTranslation();
    LoadIconTiles(":/Setup/Images/Icons_32x32.png", m_icons, TileSize, TileSize);
    m_manager->m_ownerWidget = this;
    connect(m_manager, &CSetupManager::show, this, &Setup::Show);
    connect(m_manager, &CSetupManager::hide, this, &Setup::Hide);
    connect(m_manager, &CSetupManager::done, this, &Setup::Done);
    connect(m_manager, &CSetupManager::message, this, &Setup::ShowMessage);
    CreateWidgets();
    LayOut();
    InitialCheckStates();
    FixWindowSize();
    ShowConfigPage();
    SetCustomMode(false);
    // Enter means Next (on every page that shows it); Escape closes.
    m_nextButton->setDefault(true);
    m_nextButton->setFocus(Qt::OtherFocusReason);
    m_updating = false;
}

Setup::~Setup()
{
    delete m_manager;
}

void Setup::CreateWidgets()
{
    m_progressWnd = new CDlProgressBarWnd(this);
    m_progressWnd->m_bar->setStyleSheet(
        QString("QProgressBar { border: 2px solid grey; border-radius: 5px; text-align: center; } ")
        + QString("QProgressBar::chunk { background-color: %1; width: 20px; }").arg(g_barColor.name()));
    m_manager->m_downloader.m_progress = m_progressWnd;

    m_summaryLabel = new QLabel(BuildDefaultSummary());
    m_logoLabel = new QLabel;
    const QPixmap logo(g_logoPath);
    if (!logo.isNull())
        m_logoLabel->setPixmap(logo);

    m_defaultRadio = new QRadioButton(GetTranslation(758));
    m_customRadio = new QRadioButton(GetTranslation(759));
    m_uninstallRadio = new QRadioButton(GetTranslation(730));
    for (QRadioButton *radio : {m_defaultRadio, m_customRadio, m_uninstallRadio})
        connect(radio, &QRadioButton::released, this, &Setup::OnInstallConfigChanged);
    m_defaultRadio->setChecked(true);

    // Parented from the start: a box the layout leaves out must not become a window of its own.
    for (int i = 0; i < AppCount; ++i)
        m_appBoxes[i] = new QCheckBox(g_apps[i].displayName, this);
    m_corvinToolBox = new QCheckBox(g_corvinToolName);
    m_manualsBox = new QCheckBox(GetTranslation(734));
    m_profilesBox = new QCheckBox(GetTranslation(728));
    m_driversBox = new QCheckBox(GetTranslation(733));
    m_midiBox = new QCheckBox("LoopBe1 (Virtual MIDI Driver)");

    m_dirLabel = new QLabel(GetTranslation(732) + " :");
    m_browseButton = new QPushButton;
    m_browseButton->setIcon(m_icons.value(FolderTile));
    m_browseButton->setFlat(true);
    m_browseButton->setFixedSize(32, 32);
    m_browseButton->setIconSize(QSize(32, 32));
    connect(m_browseButton, &QPushButton::pressed, this, &Setup::Browse);
    m_baseDirEdit = new QLineEdit(m_manager->GetInstallDirParent());
    m_baseDirEdit->setFixedHeight(32);
    m_baseDirEdit->setEnabled(false);
    m_folderEdit = new QLineEdit(m_manager->GetInstallDirName());
    m_folderEdit->setFixedSize(200, 32);

    m_flagButton = new QPushButton;
    m_flagButton->setFlat(true);
    m_flagButton->setFixedSize(24, 24);
    m_flagButton->setIconSize(QSize(24, 24));
    ShowLanguageFlag(GetLanguage());
    m_languageCombo = new QComboBox;
    m_languageCombo->setFixedWidth(160);
    for (int i = 0; i < LanguageCount; ++i)
        m_languageCombo->addItem(GetLanguageName(i));
    m_languageCombo->setCurrentIndex(GetLanguage());
    connect(m_languageCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Setup::OnLanguageChanged);

    m_statusLabel = new QLabel;
    m_statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_statusLabel->setWordWrap(true);

    m_previousButton = NavigationButton(GetTranslation(404), this);
    m_previousButton->hide();
    m_nextButton = NavigationButton(GetTranslation(3), this);
    m_closeButton = NavigationButton(GetTranslation(10), this);
    connect(m_previousButton, &QPushButton::released, this, &Setup::Previous);
    connect(m_nextButton, &QPushButton::released, this, &Setup::Next);
    connect(m_closeButton, &QPushButton::released, this, &Setup::Close);
}

QWidget *Setup::BuildConfigPage()
{
    auto *modeRow = Row(0, 20);
    modeRow->addWidget(m_defaultRadio);
    modeRow->addWidget(m_customRadio);
    modeRow->addWidget(m_uninstallRadio);
    modeRow->addStretch();

    // The brand file decides which applications appear, and in which order; a name listed twice
    // (two applications of the same name) places only the first of them.
    auto *appColumn = Column(10, 10);
    for (const QString &offered : g_offeredApps) {
        for (int i = 0; i < AppCount; ++i) {
            if (g_apps[i].displayName == offered) {
                if (!m_appPlaced[i])
                    appColumn->addWidget(m_appBoxes[i]);
                m_appPlaced[i] = true;
                break;
            }
        }
    }
    for (int i = 0; i < AppCount; ++i)
        if (!m_appPlaced[i])
            m_appBoxes[i]->hide();
    appColumn->addStretch();
    auto *optionColumn = Column(10, 10);
    for (QCheckBox *box : {m_corvinToolBox, m_manualsBox, m_profilesBox, m_driversBox, m_midiBox})
        optionColumn->addWidget(box);
    optionColumn->addStretch();
    auto *boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(20, 0, 20, 10);
    boxRow->setSpacing(10);
    boxRow->addLayout(appColumn);
    boxRow->addLayout(optionColumn);

    auto *languageRow = Row(0, 10);
    languageRow->addStretch();
    languageRow->addWidget(m_flagButton);
    languageRow->addWidget(m_languageCombo);
    languageRow->addStretch();

    auto *configColumn = Column(0, 10);
    configColumn->addLayout(modeRow);
    configColumn->addWidget(m_summaryLabel);
    configColumn->addLayout(boxRow);
    configColumn->addStretch();
    configColumn->addLayout(languageRow);

    auto *logoColumn = Column(0, 6);
    logoColumn->addStretch();
    logoColumn->addWidget(m_logoLabel);
    logoColumn->addStretch();

    m_configPage = new QGroupBox;
    auto *page = Row(10, 10);
    page->addLayout(configColumn);
    page->addStretch();
    page->addLayout(logoColumn);
    m_configPage->setLayout(page);
    return m_configPage;
}

void Setup::LayOut()
{
    auto *pages = Column(0, 10);
    pages->addWidget(BuildConfigPage(), 1);

    m_dirPage = new QGroupBox;
    auto *dirRow = Row(0, 10);
    dirRow->addWidget(m_browseButton);
    dirRow->addWidget(m_baseDirEdit, 1);
    dirRow->addWidget(m_folderEdit);
    auto *dirColumn = Column(10, 10);
    dirColumn->addWidget(m_dirLabel);
    dirColumn->addLayout(dirRow);
    dirColumn->addStretch();
    m_dirPage->setLayout(dirColumn);
    pages->addWidget(m_dirPage, 1);

    // A long closing text (many missing files) scrolls instead of growing the window.
    auto *statusArea = new QScrollArea;
    statusArea->setFrameShape(QFrame::NoFrame);
    statusArea->setWidgetResizable(true);
    statusArea->setWidget(m_statusLabel);
    statusArea->viewport()->setAutoFillBackground(false);
    m_statusLabel->setAutoFillBackground(false);
    m_progressPage = new QGroupBox;
    auto *progressColumn = Column(10, 10);
    progressColumn->addWidget(statusArea, 1);
    progressColumn->addWidget(m_progressWnd);
    m_progressPage->setLayout(progressColumn);
    pages->addWidget(m_progressPage, 1);

    // On a screen smaller than the window the pages scroll; the buttons below stay in view.
    auto *pagesWidget = new QWidget;
    pagesWidget->setLayout(pages);
    m_pageArea = new QScrollArea;
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setWidgetResizable(true);
    m_pageArea->setWidget(pagesWidget);
    m_pageArea->viewport()->setAutoFillBackground(false);
    pagesWidget->setAutoFillBackground(false);
    auto *window = Column(10, 10);
    window->addWidget(m_pageArea, 1);
    m_unsignedNotice = nullptr;
    if (g_trustKeys.isEmpty()) {
        // What the program verifies nothing of is said where the user looks, not only in the log.
        m_unsignedNotice = new QLabel(UnsignedServerText());
        m_unsignedNotice->setWordWrap(true);
        m_unsignedNotice->setStyleSheet("color: #b00000; font-weight: bold");
        window->addWidget(m_unsignedNotice);
    }
    m_serverNotice = new QLabel;
    m_serverNotice->setWordWrap(true);
    m_serverNotice->setStyleSheet("color: #b00000; font-weight: bold");
    m_serverNotice->hide();
    window->addWidget(m_serverNotice);

    // The notice keeps to the left edge whichever buttons are shown.
    auto *buttonRow = Row(0, 10);
    if (g_showMakerNotice) {
        // It wraps on a narrow screen rather than push the buttons out of view.
        auto *notice = new QLabel(MakerNotice());
        notice->setWordWrap(true);
        buttonRow->addWidget(notice, 1);
    }
    buttonRow->addStretch();
    buttonRow->addWidget(m_previousButton);
    buttonRow->addWidget(m_nextButton);
    buttonRow->addWidget(m_closeButton);
    window->addLayout(buttonRow);
    setLayout(window);
}

// One size for the whole run: the largest that any page needs, in either mode and in every
// language, so that nothing jumps when the user moves on or picks another language.
void Setup::FixWindowSize()
{
    // Polished first: the style sheet's indicators and the fonts count.
    for (QWidget *widget : findChildren<QWidget *>())
        widget->ensurePolished();
    const int language = GetLanguage();
    QWidget *pages = m_pageArea->widget();
    QSize largest;
    const auto measure = [&]() {
        // The layouts keep each widget's sizes until its geometry is declared changed.
        for (QWidget *widget : findChildren<QWidget *>())
            widget->updateGeometry();
        for (QLayout *layout : findChildren<QLayout *>())
            layout->invalidate();
        largest = largest.expandedTo(pages->sizeHint());
    };
    for (int index = 0; index < LanguageCount; ++index) {
        SetLanguage(index);
        Retranslate();
        ShowConfigPage();
        for (bool custom : {false, true}) {
            SetCustomMode(custom);
            measure();
        }
        ShowDirectoryPage();
        measure();
        ShowProgressPage();
        measure();
    }
    SetLanguage(language);
    Retranslate();
    // The window around the largest page: the page area held at that size for one measure.
    m_largestPages = largest;
    m_pageArea->setMinimumSize(largest);
    layout()->invalidate();
    m_largestSize = sizeHint().expandedTo(layout()->totalMinimumSize());
    m_pageArea->setMinimumSize(0, 0);
    const QScreen *screen = QGuiApplication::primaryScreen();
    FitToScreen(screen ? screen->availableGeometry() : QRect(QPoint(), m_largestSize));
}

void Setup::FitToScreen(const QRect &available)
{
    QSize size = m_largestSize;
    const QSize room = available.size() - FrameAllowance;
    const bool shrunk = size.width() > room.width() || size.height() > room.height();
    if (shrunk) {
        size = size.boundedTo(room);
        // Narrower, the maker's notice may wrap: its second line gets room where the screen has it.
        m_pageArea->setMinimumHeight(m_largestPages.height());
        layout()->invalidate();
        if (layout()->hasHeightForWidth())
            size.setHeight(qMin(room.height(), qMax(size.height(), layout()->totalHeightForWidth(size.width()))));
        m_pageArea->setMinimumHeight(0);
        move(available.topLeft());
    }
    // Where everything fits (it was measured to), a scroll bar would only take room.
    const Qt::ScrollBarPolicy policy = shrunk ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_pageArea->setHorizontalScrollBarPolicy(policy);
    m_pageArea->setVerticalScrollBarPolicy(policy);
    setFixedSize(size);
}

void Setup::InitialCheckStates()
{
    for (int i = 0; i < AppCount; ++i)
        InitAppCheckBox(i);
    m_summaryLabel->setText(BuildDefaultSummary());
    m_corvinToolBox->setChecked(true);
    InitComponentBox(m_manualsBox, g_offerManuals, true);
    InitComponentBox(m_profilesBox, g_offerProfiles, true);
    // Drivers are offered ticked only on a machine without a previous installation.
    const bool firstInstallation = m_manager->m_previousDir.isEmpty();
    InitComponentBox(m_driversBox, g_offerDrivers, firstInstallation);
    InitComponentBox(m_midiBox, m_midiShown, firstInstallation);
}

void Setup::InitComponentBox(QCheckBox *box, bool offered, bool checked)
{
    if (offered)
        box->setChecked(checked);
    else
        box->hide();
}

void Setup::LoadIconTiles(const QString &path, QList<QPixmap> &list, int width, int height)
{
    const QPixmap sheet(path);
    const int columns = sheet.width() / width;
    const int rows = sheet.height() / height;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            list.append(sheet.copy(column * width, row * height, width, height));
}

// New or outdated applications start ticked, up-to-date ones not.
void Setup::InitAppCheckBox(int app)
{
    QCheckBox *box = m_appBoxes[app];
    const AppInfo &info = g_apps[app];
    if (info.displayName.isEmpty()) {
        box->hide();
        return;
    }
    m_appUpToDate[app] = m_manager->AppUpToDate(app);
    box->setText(AppBoxText(app));
    box->setChecked(info.serverVersion.isEmpty()
                    || (info.installedVersion != info.serverVersion && !m_appUpToDate[app]));
}

// "Kestrel (3.2)"; "Kestrel (3.2, up to date)" when the installation already holds that version
// whole; "Orbis2" when the server names no version.
QString Setup::AppBoxText(int app) const
{
    const AppInfo &info = g_apps[app];
    if (info.serverVersion.isEmpty())
        return info.displayName;
    return info.displayName + " (" + info.serverVersion + (m_appUpToDate[app] ? ", " + GetTranslation(911) : "") + ")";
}

QString Setup::BuildDefaultSummary() const
{
    auto line = [this](int app) {
        return "- " + g_apps[app].displayName + " (" + g_apps[app].serverVersion
               + (m_appUpToDate[app] ? ", " + GetTranslation(911) : QString()) + ")\n";
    };
    QString text = "\n" + GetTranslation(860) + " :\n\n";
    if (g_defaultApps.isEmpty()) {
        for (int app = 0; app < AppCount; ++app)
            text += line(app);
    } else {
        for (const QString &key : g_defaultApps)
            for (int app = 0; app < AppCount; ++app)
                if (g_apps[app].key == key)
                    text += line(app);
    }
    return text + "\n" + GetTranslation(861) + ".";
}

void Setup::SetCustomMode(bool custom)
{
    m_summaryLabel->setVisible(!custom);
    for (int i = 0; i < AppCount; ++i)
        if (!g_apps[i].displayName.isEmpty() && m_appPlaced[i])
            m_appBoxes[i]->setVisible(custom);
    if (!g_corvinToolName.isEmpty())
        m_corvinToolBox->setVisible(custom);
    if (g_offerManuals)
        m_manualsBox->setVisible(custom);
    if (g_offerProfiles)
        m_profilesBox->setVisible(custom);
    if (g_offerDrivers)
        m_driversBox->setVisible(custom);
    if (m_midiShown)
        m_midiBox->setVisible(custom);
}

void Setup::OnInstallConfigChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    SetCustomMode(m_customRadio->isChecked());
    m_updating = false;
}

void Setup::OnLanguageChanged(int index)
{
    if (index < 0 || index == GetLanguage())
        return;
    SetLanguage(index);
    ApplyToolkitTranslation();
    ShowLanguageFlag(index);
    Retranslate();
}

void Setup::ShowLanguageFlag(int index)
{
    if (index >= 0 && index < LanguageCount)
        m_flagButton->setIcon(m_icons.value(FlagTiles[index]));
}

void Setup::Retranslate()
{
    m_defaultRadio->setText(GetTranslation(758));
    m_customRadio->setText(GetTranslation(759));
    m_uninstallRadio->setText(GetTranslation(730));
    m_manualsBox->setText(GetTranslation(734));
    m_profilesBox->setText(GetTranslation(728));
    m_driversBox->setText(GetTranslation(733));
    m_dirLabel->setText(GetTranslation(732) + " :");
    m_previousButton->setText(GetTranslation(404));
    m_nextButton->setText(GetTranslation(3));
    m_closeButton->setText(GetTranslation(10));
    m_summaryLabel->setText(BuildDefaultSummary());
    for (int app = 0; app < AppCount; ++app)
        if (!g_apps[app].displayName.isEmpty())
            m_appBoxes[app]->setText(AppBoxText(app));
}

void Setup::Next()
{
    if (m_page <= 1)
        ++m_page;
    if (m_page == 1) {
        if (!m_uninstallRadio->isChecked()) {
            ShowDirectoryPage();
        } else if (!m_uninstallQuestion) {
            m_page = 0;  // until the user agrees
            m_uninstallQuestion = Question(UninstallSummary(), SLOT(OnUninstallAnswered(int)));
        }
        return;
    }
    ApplyInstallDir(false);
    const QString refusal = m_manager->InstallFolderRefusal();
    if (!refusal.isEmpty()) {
        m_page = 1;  // the folder page stays for another choice
        auto *box = new QMessageBox(QMessageBox::Warning, g_brandName, refusal, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    ShowProgressPage();
    if (m_defaultRadio->isChecked())
        ChooseDefaultInstall();
    else if (m_customRadio->isChecked())
        ChooseCustomInstall();
    ApplyInstallDir(false);
    m_manager->StartInstall(false);
}

void Setup::OnUninstallAnswered(int button)
{
    m_uninstallQuestion->deleteLater();
    m_uninstallQuestion = nullptr;
    if (button != QMessageBox::Yes)
        return;
    m_page = 1;
    StartUninstall();
}

// The folder, the applications the brand offers (the uninstallation takes all of them, with
// their launchers and menu entries), the manuals and the drivers.
QString Setup::UninstallSummary() const
{
    const QString folder = m_manager->m_previousDir.isEmpty() ? m_manager->m_installDir : m_manager->m_previousDir;
    QStringList apps;
    for (const AppInfo &app : g_apps) {
        if (app.displayName.isEmpty())
            continue;
        apps << (app.installedVersion.isEmpty() ? app.displayName : app.displayName + " " + app.installedVersion);
    }
    if (!g_corvinToolName.isEmpty())
        apps << g_corvinToolName;
    QString text = GetTranslation(904) + "\n\n- " + folder;
    if (!apps.isEmpty())
        text += "\n- " + apps.join(", ");
    text += "\n- " + GetTranslation(734) + "\n- " + GetTranslation(733);
    return text + "\n\n" + GetTranslation(910);
}

QMessageBox *Setup::Question(const QString &text, const char *answeredSlot)
{
    // Standard buttons: their texts come from the toolkit's translation of the chosen language.
    auto *box = new QMessageBox(QMessageBox::Question, g_brandName, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    connect(box, SIGNAL(finished(int)), this, answeredSlot);
    box->open();  // window-modal without a nested event loop: the run goes on meanwhile
    return box;
}

void Setup::StartUninstall()
{
    ShowProgressPage();
    SetBusy();
    ChooseEverything();
    m_manager->Uninstall(false);
}

// An uninstallation takes every application the brand offers.
void Setup::ChooseEverything()
{
    for (AppInfo &app : g_apps)
        app.selectedName = app.displayName;
    g_corvinToolSelected = g_corvinToolName;
}

void Setup::ChooseDefaultInstall()
{
    SetBusy();
    g_installSoftware = true;
    g_corvinToolOnly = false;
    m_manager->m_forced.clear();
    for (AppInfo &app : g_apps)
        app.selectedName = g_defaultApps.isEmpty() || g_defaultApps.contains(app.key) ? app.displayName : QString();
    g_corvinToolSelected = g_corvinToolName;
    // components the brand does not offer keep their flags
    if (g_offerManuals)
        g_installManuals = true;
    if (g_offerProfiles)
        g_installProfiles = true;
    if (g_offerDrivers)
        g_installDrivers = true;
    if (g_offerMidi)
        g_installMidi = true;
}

void Setup::ChooseCustomInstall()
{
    SetBusy();
    g_installSoftware = false;
    g_corvinToolOnly = false;
    m_manager->m_forced.clear();
    for (int i = 0; i < AppCount; ++i) {
        const bool chosen = m_appBoxes[i]->isChecked();
        g_installSoftware = g_installSoftware || chosen;
        g_apps[i].selectedName = chosen ? g_apps[i].displayName : QString();
        if (chosen && m_appUpToDate[i])
            m_manager->ForceApp(i);
    }
    if (m_corvinToolBox->isChecked()) {
        if (!g_installSoftware)
            g_installSoftware = g_corvinToolOnly = true;
        g_corvinToolSelected = g_corvinToolName;
    } else {
        g_corvinToolSelected.clear();
    }
    if (g_offerManuals)
        g_installManuals = m_manualsBox->isChecked();
    if (g_offerProfiles)
        g_installProfiles = m_profilesBox->isChecked();
    // the device configuration tool alone cannot work without the drivers
    if (g_offerDrivers)
        g_installDrivers = g_corvinToolOnly || m_driversBox->isChecked();
    if (g_offerMidi)
        g_installMidi = m_midiBox->isChecked();
}

void Setup::ShowDirectoryPage()
{
    m_configPage->hide();
    m_progressPage->hide();
    m_dirPage->show();
    m_previousButton->show();
    m_nextButton->show();
}

void Setup::ShowProgressPage()
{
    m_configPage->hide();
    m_dirPage->hide();
    m_progressPage->show();
    m_progressWnd->show();
    m_previousButton->show();
    m_nextButton->hide();
}

void Setup::ShowConfigPage()
{
    m_page = 0;
    m_dirPage->hide();
    m_progressPage->hide();
    m_configPage->show();
    m_previousButton->hide();
    m_nextButton->show();
}

void Setup::SetBusy()
{
    m_busy = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

// An installation started from the window is running (an uninstallation takes no question:
// it cannot be stopped halfway, and Previous waits for it).
bool Setup::InstallationRunning() const
{
    return m_busy && m_page == 2;
}

// The latest request decides what follows a yes; one question at a time.
void Setup::AskToCancel(AfterCancel then)
{
    m_afterCancel = then;
    if (!m_cancelQuestion)
        m_cancelQuestion = Question(GetTranslation(900), SLOT(OnCancelAnswered(int)));
}

void Setup::OnCancelAnswered(int button)
{
    m_cancelQuestion->deleteLater();
    m_cancelQuestion = nullptr;
    if (button != QMessageBox::Yes)
        return;  // the run goes on
    m_cancelConfirmed = InstallationRunning();
    if (m_afterCancel == CloseWindow)
        close();
    else
        CancelAndReturn();
}

// A transfer stops at once. An unpack or a platform step cannot be cut short: the run ends
// right after it, fetching nothing more. Returns whether the run has ended.
bool Setup::CancelRun()
{
    m_manager->RequestStop();
    return !m_busy;
}

void Setup::CancelAndReturn()
{
    if (CancelRun()) {
        ShowConfigPage();
        return;
    }
    m_returnRequested = true;
    m_statusLabel->setText(GetTranslation(901));
}

void Setup::Previous()
{
    if (InstallationRunning()) {
        AskToCancel(ReturnToConfiguration);
        return;
    }
    if (m_busy)
        return;  // an uninstallation: it cannot be stopped halfway; the run goes on
    ShowConfigPage();
}

// Everything the run queued, split by whether this run installed it.
QString Setup::CancelledText() const
{
    QStringList installed, notInstalled;
    for (const QString &url : m_manager->m_queue) {
        const QString name = url.mid(url.lastIndexOf('/') + 1);
        (m_manager->ItemInstalled(name) ? installed : notInstalled) << name;
    }
    for (const QString &missing : m_manager->m_missing)
        if (!notInstalled.contains(missing))
            notInstalled << missing;
    QString text = GetTranslation(909);
    if (!installed.isEmpty())
        text += "\n\n" + GetTranslation(902) + "\n" + installed.join("\n");
    if (!notInstalled.isEmpty())
        text += "\n\n" + GetTranslation(903) + "\n" + notInstalled.join("\n");
    return text;
}

int Setup::ExitCode() const
{
    return m_manager->m_result == CSetupManager::NotRun ? ExitSuccess : ExitCodeFor(m_manager->m_result);
}

void Setup::ApplyInstallDir(bool fromManager)
{
    QString base = fromManager ? m_manager->GetInstallDirParent() : m_baseDirEdit->text();
    QString folder = fromManager ? m_manager->GetInstallDirName() : m_folderEdit->text();
    base.replace('\\', '/');
    if (!base.endsWith('/'))
        base += '/';
    if (folder.isEmpty())
        folder = g_brandName;
    m_manager->SetInstallDir(base + folder);
}

void Setup::Browse()
{
    ApplyChosenFolder(QFileDialog::getExistingDirectory(this, "Select installation directory",
                                                        m_manager->GetInstallDirParent(),
                                                        QFileDialog::ShowDirsOnly));
}

void Setup::ApplyChosenFolder(const QString &chosen)
{
    if (chosen.isEmpty())
        return;  // cancelled
    QString base = chosen;
    base.replace('\\', '/');
    if (!base.endsWith('/'))
        base += '/';
    // Choosing the installation folder itself keeps its parent as the base. Only a whole
    // folder name counts: "/opt/MyShow" is not the folder "Show".
    const QString folder = m_folderEdit->text();
    if (!folder.isEmpty() && (base == folder + "/" || base.endsWith("/" + folder + "/")))
        base.chop(folder.size() + 1);
    m_baseDirEdit->setText(base);
}

void Setup::ShowMessage(QString str)
{
    m_statusLabel->setText(str);
    QCoreApplication::processEvents();
}

void Setup::Show()
{
    show();
}

void Setup::Hide()
{
    hide();
}

void Setup::Done()
{
    if (m_manager->m_consoleMode) {
        FinishRunRecords(*m_manager, ExitCodeFor(m_manager->m_result));
        // The unattended run ends here; the exit code tells a deployment script what happened.
        m_manager->RemoveTempDir();  // also when the run ended before it began (no rights)
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(ExitCodeFor(m_manager->m_result));
    }
    m_busy = false;
    QGuiApplication::restoreOverrideCursor();
    m_progressWnd->hide();
    if (m_cancelQuestion) {
        // Nothing is left to cancel.
        m_cancelQuestion->disconnect(this);
        m_cancelQuestion->deleteLater();
        m_cancelQuestion = nullptr;
    }
    if (m_manager->m_result == CSetupManager::AnotherRun)
        QMessageBox::warning(this, g_brandName, m_manager->AnotherRunText());
    if (m_cancelConfirmed && m_manager->m_result == CSetupManager::Failed)
        ReportCancel();
    FinishRunRecords(*m_manager, ExitCode());
    m_cancelConfirmed = false;
    if (m_returnRequested) {
        m_returnRequested = false;
        ShowConfigPage();
    }
    if (m_closeRequested)
        close();
}

// On the page, and on standard output for whoever started the window from a terminal or a
// script: the window may be closing.
void Setup::ReportCancel()
{
    const QString text = CancelledText();
    m_statusLabel->setText(text);
    g_runLog.Write(text);
    const QByteArray bytes = text.toUtf8() + "\n";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Setup::Close()
{
    close();
}

void Setup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_sizeLogged) {
        m_sizeLogged = true;
        g_runLog.Write(WindowSizeText(*this));
    }
}

void Setup::closeEvent(QCloseEvent *event)
{
    if (InstallationRunning() && !m_cancelConfirmed) {
        event->ignore();
        AskToCancel(CloseWindow);
        return;
    }
    if (m_busy && !CancelRun()) {
        // A step is still using the temporary folder: the run stops after it and reports, and
        // the window closes then.
        m_closeRequested = true;
        m_statusLabel->setText(GetTranslation(901));
        event->ignore();
        return;
    }
    m_manager->RemoveTempDir();
    event->accept();
}

// Escape would otherwise hide the window behind the close handling's back: no cancelled
// transfer, no removed temporary folder, a run cut off unreported.
void Setup::reject()
{
    close();
}

void Setup::ChooseUninstall()
{
    m_uninstallRadio->setChecked(true);
}

void Setup::OfferOnlyUninstall(const QString &note)
{
    m_uninstallRadio->setChecked(true);
    m_defaultRadio->setEnabled(false);
    m_customRadio->setEnabled(false);
    m_serverNotice->setText(note);
    m_serverNotice->show();
}

void Setup::RunUnattendedUninstall()
{
    std::fputs("Uninstallation...\n", stdout);
    std::fflush(stdout);
    ChooseEverything();
    ApplyInstallDir(true);
    m_manager->Uninstall(true);
}

void Setup::RunUnattended(const QStringList &args)
{
    std::fputs("Installation...\n", stdout);
    std::fflush(stdout);
    for (const QString &arg : args)
        for (AppInfo &app : g_apps)
            if (arg == app.key)
                app.selectedName = app.displayName;
    g_corvinToolSelected = g_corvinToolName;
    g_installSoftware = true;
    ApplyInstallDir(true);
    m_manager->StartInstall(true);
}
