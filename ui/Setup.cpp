#include "ui/Setup.h"

#include "app/ExitCodes.h"
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "download/CDlProgressBarWnd.h"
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
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace {

const int TileSize = 32;
const int FolderTile = 14;
// Language index -> flag tile (Chinese traditional and simplified share the China flag).
const int FlagTiles[LanguageCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 10, 10, 11, 12};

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

}  // namespace

Setup::Setup(CSetupManager *manager, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_page(0),
      m_updating(true),
      m_busy(false),
      m_manager(manager),
      m_closeRequested(false)
{
    setWindowTitle("Install Tool");
    InitLanguage();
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
    auto *window = Column(10, 10);
    window->addWidget(BuildConfigPage(), 1);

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
    window->addWidget(m_dirPage, 1);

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
    window->addWidget(m_progressPage, 1);

    // The notice keeps to the left edge whichever buttons are shown.
    auto *buttonRow = Row(0, 10);
    if (g_showMakerNotice)
        buttonRow->addWidget(new QLabel(MakerNotice()));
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
    const int language = GetLanguage();
    QSize largest;
    const auto measure = [&]() {
        for (QLayout *layout : findChildren<QLayout *>())
            layout->invalidate();
        largest = largest.expandedTo(sizeHint());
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
    setFixedSize(largest);
}

void Setup::InitialCheckStates()
{
    for (int i = 0; i < AppCount; ++i)
        InitAppCheckBox(m_appBoxes[i], g_apps[i].displayName, g_apps[i].installedVersion, g_apps[i].serverVersion);
    m_corvinToolBox->setChecked(true);
    InitComponentBox(m_manualsBox, g_offerManuals, true);
    InitComponentBox(m_profilesBox, g_offerProfiles, true);
    // Drivers are offered ticked only on a machine without a previous installation.
    const bool firstInstallation = m_manager->m_previousDir.isEmpty();
    InitComponentBox(m_driversBox, g_offerDrivers, firstInstallation);
    InitComponentBox(m_midiBox, g_offerMidi, firstInstallation);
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

void Setup::InitAppCheckBox(QCheckBox *box, const QString &displayName, const QString &installedVersion,
                            const QString &serverVersion)
{
    if (displayName.isEmpty()) {
        box->hide();
        return;
    }
    if (!serverVersion.isEmpty()) {
        box->setText(displayName + " (" + serverVersion + ")");
        // new or outdated applications start ticked, up-to-date ones not
        box->setChecked(installedVersion != serverVersion);
    } else {
        box->setText(displayName);
        box->setChecked(true);
    }
}

QString Setup::BuildDefaultSummary() const
{
    auto line = [](const AppInfo &app) { return "- " + app.displayName + " (" + app.serverVersion + ")\n"; };
    QString text = "\n" + GetTranslation(860) + " :\n\n";
    if (g_defaultApps.isEmpty()) {
        for (const AppInfo &app : g_apps)
            text += line(app);
    } else {
        for (const QString &key : g_defaultApps)
            for (const AppInfo &app : g_apps)
                if (app.key == key)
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
    if (g_offerMidi)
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
}

void Setup::Next()
{
    if (m_page <= 1)
        ++m_page;
    if (m_page == 1) {
        if (!m_uninstallRadio->isChecked())
            ShowDirectoryPage();
        else
            StartUninstall();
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

void Setup::StartUninstall()
{
    ShowProgressPage();
    SetBusy();
    for (AppInfo &app : g_apps)
        app.selectedName = app.displayName;
    g_corvinToolSelected = g_corvinToolName;
    m_manager->Uninstall();
}

void Setup::ChooseDefaultInstall()
{
    SetBusy();
    g_installSoftware = true;
    g_corvinToolOnly = false;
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
    for (int i = 0; i < AppCount; ++i) {
        const bool chosen = m_appBoxes[i]->isChecked();
        g_installSoftware = g_installSoftware || chosen;
        g_apps[i].selectedName = chosen ? g_apps[i].displayName : QString();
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

// While an archive is unpacked the next item may already download: the unpack decides.
bool Setup::TransferRunning() const
{
    return !m_manager->m_downloader.m_ready && !m_manager->UnpackRunning();
}

void Setup::Previous()
{
    if (m_busy && !TransferRunning())
        return;  // unpacking or a platform step: it cannot be stopped halfway; the run goes on
    if (m_page == 2 && m_busy)
        m_manager->m_downloader.downloadCanceled();  // the manager reports "Failed" and done()
    ShowConfigPage();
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
        // The unattended run ends here; the exit code tells a deployment script what happened.
        m_manager->RemoveTempDir();  // also when the run ended before it began (no rights)
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(ExitCodeFor(m_manager->m_result));
    }
    m_busy = false;
    QGuiApplication::restoreOverrideCursor();
    m_progressWnd->hide();
    if (m_manager->m_result == CSetupManager::AnotherRun)
        QMessageBox::warning(this, g_brandName, m_manager->AnotherRunText());
    if (m_closeRequested)
        close();
}

void Setup::Close()
{
    close();
}

void Setup::closeEvent(QCloseEvent *event)
{
    if (m_busy && !TransferRunning()) {
        // A step is still using the temporary folder: the run stops after it and reports, and
        // the window closes then.
        m_closeRequested = true;
        m_manager->RequestStop();
        event->ignore();
        return;
    }
    if (m_busy)
        m_manager->m_downloader.downloadCanceled();
    m_manager->RemoveTempDir();
    event->accept();
}

// Escape would otherwise hide the window behind the close handling's back: no cancelled
// transfer, no removed temporary folder, a run cut off unreported.
void Setup::reject()
{
    close();
}

void Setup::RunUnattended(const QStringList &args)
{
    std::fputs("Installation...", stdout);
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
