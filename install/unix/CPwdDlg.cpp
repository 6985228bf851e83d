#include "install/unix/CPwdDlg.h"

#include "ui/Translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Dark, for this dialog alone: the wizard behind it keeps the brand's colours.
QPalette DialogPalette()
{
    QPalette palette(QColor(50, 50, 50));
    const QColor base(75, 75, 75);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, QBrush(base));
        palette.setBrush(group, QPalette::Text, QBrush(Qt::white));
        palette.setBrush(group, QPalette::ButtonText, QBrush(Qt::white));
        palette.setBrush(group, QPalette::WindowText, QBrush(Qt::white));
    }
    return palette;
}
}  // namespace

CPwdDlg::CPwdDlg(QWidget *parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      m_passwordEdit(new QLineEdit)
{
    setPalette(DialogPalette());
    auto *label = new QLabel(GetTranslation(735) + " :");
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(true);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setAlignment(Qt::AlignHCenter);
    auto *okButton = new QPushButton(GetTranslation(259), this);
    connect(okButton, &QPushButton::released, this, &CPwdDlg::Ok);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(label, 1);
    layout->addWidget(m_passwordEdit, 0);
    layout->addLayout(buttonRow);
    // 400 x 120, taller only where the prompt needs a second line at the 12-point font.
    setFixedSize(400, qMax(120, layout->totalHeightForWidth(400)));
    m_passwordEdit->setFocus();
}

void CPwdDlg::Ok()
{
    close();
}
