#include "download/CDlProgressBarWnd.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

CDlProgressBarWnd::CDlProgressBarWnd(QWidget *parent)
    : QWidget(parent),
      m_received(0),
      m_total(-1),
      m_runPercent(-1),
      m_label(new QLabel("...")),
      m_bar(new QProgressBar),
      m_runLabel(new QLabel)
{
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_bar->setRange(0, 100);
    m_runLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar, 0);
    layout->addWidget(m_runLabel, 0);
}

void CDlProgressBarWnd::Refresh()
{
    m_label->setText(m_text);
    m_runLabel->setText(m_runText);
    // 64-bit first: transfers above 2 GiB would overflow an int product. A value above 100
    // is refused by the bar, which then keeps its previous value.
    const qint64 percent = m_runPercent >= 0 ? m_runPercent : m_total > 0 ? (m_received * 100) / m_total : 0;
    m_bar->setValue(int(percent));
    QCoreApplication::processEvents();
}

void CDlProgressBarWnd::ShowRun(const QString &text, int percent)
{
    m_runText = text;
    m_runPercent = percent;
    m_runLabel->setText(text);
    if (percent >= 0)
        m_bar->setValue(percent);
}

void CDlProgressBarWnd::Reset()
{
    m_received = 0;
    m_total = -1;
    m_text.clear();
    Refresh();
}
