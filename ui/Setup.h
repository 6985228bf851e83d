#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QStringList>

class CDlProgressBarWnd;
class CSetupManager;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The installer's window: three pages (configuration, installation directory, progress) stacked
// in one dialog above the navigation buttons. It owns the installation manager, turns the
// user's choices into the shared install choices and shows what the manager reports.
class Setup : public QDialog
{
    Q_OBJECT

public:
    Setup(CSetupManager *manager, QWidget *parent);  // takes ownership of manager
    ~Setup() override;

    void RunUnattended(const QStringList &args);
    QString BuildDefaultSummary() const;
    void ApplyInstallDir(bool fromManager);
    // What Browse does with the folder the chooser returned.
    void ApplyChosenFolder(const QString &chosen);

    int m_page;
    bool m_updating;
    bool m_busy;
    QList<QPixmap> m_icons;
    CSetupManager *m_manager;
    QGroupBox *m_configPage;
    QRadioButton *m_defaultRadio;
    QRadioButton *m_customRadio;
    QRadioButton *m_uninstallRadio;
    QCheckBox *m_appBoxes[6];
    bool m_appPlaced[6] = {};  // the box has its place in the application column
    QCheckBox *m_corvinToolBox;
    QLabel *m_summaryLabel;
    QCheckBox *m_manualsBox;
    QCheckBox *m_profilesBox;
    QCheckBox *m_driversBox;
    QCheckBox *m_midiBox;
    QPushButton *m_flagButton;
    QComboBox *m_languageCombo;
    QLabel *m_logoLabel;
    QGroupBox *m_dirPage;
    QLabel *m_dirLabel;
    QPushButton *m_browseButton;
    QLineEdit *m_baseDirEdit;
    QLineEdit *m_folderEdit;
    QGroupBox *m_progressPage;
    QLabel *m_statusLabel;
    CDlProgressBarWnd *m_progressWnd;
    QPushButton *m_previousButton;
    QPushButton *m_nextButton;
    QPushButton *m_closeButton;

    // A close request that arrived while a step without a transfer was running: the window
    // closes when that run has reported its end.
    bool m_closeRequested;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private slots:
    void Browse();
    void OnLanguageChanged(int index);
    void OnInstallConfigChanged();
    void Show();
    void Hide();
    void Done();
    void Previous();
    void Next();
    void Close();
    void ShowMessage(QString str);

private:
    void CreateWidgets();
    void LayOut();
    QWidget *BuildConfigPage();
    void FixWindowSize();
    void InitialCheckStates();
    void InitComponentBox(QCheckBox *box, bool offered, bool checked);
    static void LoadIconTiles(const QString &path, QList<QPixmap> &list, int width, int height);
    static void InitAppCheckBox(QCheckBox *box, const QString &displayName, const QString &installedVersion,
                                const QString &serverVersion);
    void SetCustomMode(bool custom);
    void ShowLanguageFlag(int index);
    void Retranslate();
    void ShowDirectoryPage();
    void ShowProgressPage();
    void ShowConfigPage();
    void SetBusy();
    void StartUninstall();
    void ChooseDefaultInstall();
    void ChooseCustomInstall();
    bool TransferRunning() const;
};
