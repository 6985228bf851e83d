#include "install/unix/CPwdDlg.h"

#include "install/CSetupManager.h"
#include "ui/Translation.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const int DialogWidth = 400;

QLabel *WrappedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}
}  // namespace

CPwdDlg::CPwdDlg(QWidget *parent, const QString &userName)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                          | Qt::WindowStaysOnTopHint),
      m_passwordEdit(new QLineEdit),
      m_userLabel(WrappedLabel(GetTranslation(905).arg(userName))),
      m_wrongTryLabel(WrappedLabel(GetTranslation(906)))
{
    // The brand's name in the title, the brand's colours from the application: the prompt
    // shows whose it is.
    setWindowTitle(g_brandName);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_wrongTryLabel->setStyleSheet("color: #d03030;");
    m_wrongTryLabel->hide();
    // Standard buttons, in the toolkit's translation. Cancel, Escape and the close button
    // cancel; only OK hands the password to sudo.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPwdDlg::Ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(WrappedLabel(GetTranslation(735)));
    layout->addWidget(m_userLabel);
    layout->addWidget(m_passwordEdit);
    layout->addWidget(m_wrongTryLabel);
    layout->addWidget(buttons);
    setFixedWidth(DialogWidth);
    m_passwordEdit->setFocus();
}

void CPwdDlg::SetWrongTry(bool wrong)
{
    m_wrongTryLabel->setVisible(wrong);
    adjustSize();
}

void CPwdDlg::Ok()
{
    accept();
}
