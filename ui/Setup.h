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
class QMessageBox;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QShowEvent;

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
    // The whole installation removed without a window; its closing text on standard output.
    void RunUnattendedUninstall();
    // The configuration page opens on the Uninstall choice (--uninstall with a display).
    void ChooseUninstall();
    // The server gave nothing usable (note says what): the configuration page offers only the
    // Uninstall choice, with the note in red above the buttons.
    void OfferOnlyUninstall(const QString &note);
    QString BuildDefaultSummary() const;
    void ApplyInstallDir(bool fromManager);
    // What Browse does with the folder the chooser returned.
    void ApplyChosenFolder(const QString &chosen);
    // The size every page fits in, or less on a screen whose free area is smaller: then the
    // pages scroll and the buttons stay in view.
    void FitToScreen(const QRect &available);
    // The process's exit code when the window closes: that of the last run (a cancelled one
    // gives the code of a failed run), 0 when none ended.
    int ExitCode() const;
    // What an uninstallation removes, shown before it starts.
    QString UninstallSummary() const;
    // The closing text of a cancelled installation: what it installed and what it did not.
    QString CancelledText() const;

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
    bool m_appUpToDate[6] = {};  // shown up to date: ticked in a Custom run, it is installed again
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
    QLabel *m_unsignedNotice;  // the warning of a program built without trust keys; nullptr with keys
    QLabel *m_serverNotice;    // why only Uninstall is offered; hidden while the server is usable
    CDlProgressBarWnd *m_progressWnd;
    QPushButton *m_previousButton;
    QPushButton *m_nextButton;
    QPushButton *m_closeButton;
    QScrollArea *m_pageArea;
    QSize m_largestSize;   // what the window needs, in every language
    QSize m_largestPages;  // of it, what the pages need
    bool m_midiShown;     // the brand offers the MIDI driver and this platform installs it

    // Open while the user is asked to confirm: no other work waits on the answer.
    QMessageBox *m_cancelQuestion;
    QMessageBox *m_uninstallQuestion;

    // A close request that arrived while a step without a transfer was running: the window
    // closes when that run has reported its end.
    bool m_closeRequested;
    // Previous, confirmed while an unpack or a platform step runs: the configuration page
    // returns when that run has reported its end.
    bool m_returnRequested;
    // The user confirmed the cancel question during this run.
    bool m_cancelConfirmed;
    // The window's size and the screen's were written to the run log (at the first show).
    bool m_sizeLogged;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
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
    void OnCancelAnswered(int button);
    void OnUninstallAnswered(int button);

private:
    enum AfterCancel { CloseWindow, ReturnToConfiguration };

    void CreateWidgets();
    void LayOut();
    QWidget *BuildConfigPage();
    void FixWindowSize();
    void InitialCheckStates();
    void InitComponentBox(QCheckBox *box, bool offered, bool checked);
    static void LoadIconTiles(const QString &path, QList<QPixmap> &list, int width, int height);
    void InitAppCheckBox(int app);
    QString AppBoxText(int app) const;
    void SetCustomMode(bool custom);
    void ShowLanguageFlag(int index);
    void Retranslate();
    void ShowDirectoryPage();
    void ShowProgressPage();
    void ShowConfigPage();
    void SetBusy();
    void StartUninstall();
    void ChooseEverything();
    void ChooseDefaultInstall();
    void ChooseCustomInstall();
    bool InstallationRunning() const;
    bool CancelRun();
    void ReportCancel();
    void AskToCancel(AfterCancel then);
    void CancelAndReturn();
    QMessageBox *Question(const QString &text, const char *answeredSlot);

    AfterCancel m_afterCancel;
};
