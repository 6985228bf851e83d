#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The transfer's rate line above one percentage bar, and below it a line on the whole run
// ("Item 3 of 12 · 410 of 1,030 MiB · about 1 min left"). During a run the bar shows the run's
// part done (its bytes, unpacking included); without one, the current transfer's. The
// downloader writes the counts and its rate text into the public members, the installation
// manager the run's line and part, and they call Refresh(); every refresh lets the event loop
// run once.
class CDlProgressBarWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CDlProgressBarWnd(QWidget *parent);

    void Refresh();
    void Reset();
    // The run's line and part done (-1: no run), at once, without letting the event loop run.
    void ShowRun(const QString &text, int percent);

    qint64 m_received;
    qint64 m_total;
    QString m_text;
    QString m_runText;  // kept by Reset(), like m_runPercent: they speak of the run, not of one transfer
    int m_runPercent;
    QLabel *m_label;
    QProgressBar *m_bar;
    QLabel *m_runLabel;
};
