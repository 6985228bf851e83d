#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the administrator password: no title bar, stays on top, one masked line and Ok.
class CPwdDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CPwdDlg(QWidget *parent);

    QLineEdit *m_passwordEdit;

private slots:
    void Ok();
};
