#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// A status text above a percentage bar of the current transfer, and below it a line on the
// whole run ("Item 3 of 12 · 410 of 1,030 MiB · about 1 min left"). The downloader writes the
// counts and its rate text into the public members, the installation manager the run's line,
// and they call Refresh(); every refresh lets the event loop run once.
class CDlProgressBarWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CDlProgressBarWnd(QWidget *parent);

    void Refresh();
    void Reset();
    void ShowRunText(const QString &text);  // at once, without letting the event loop run

    qint64 m_received;
    qint64 m_total;
    QString m_text;
    QString m_runText;  // kept by Reset(): it speaks of the run, not of one transfer
    QLabel *m_label;
    QProgressBar *m_bar;
    QLabel *m_runLabel;
};
