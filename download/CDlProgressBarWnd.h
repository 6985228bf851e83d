#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// A status text above a percentage bar. The downloader writes the counts and its rate text
// into the public members and calls Refresh(); every refresh lets the event loop run once.
class CDlProgressBarWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CDlProgressBarWnd(QWidget *parent);

    void Refresh();
    void Reset();

    qint64 m_received;
    qint64 m_total;
    QString m_text;
    QLabel *m_label;
    QProgressBar *m_bar;
};
