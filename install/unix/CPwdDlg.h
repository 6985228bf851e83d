#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// Asks for the user's own password, which sudo wants: a title in the brand's name, the user's
// name above a masked line, OK and Cancel. After a refused try a line says so.
class CPwdDlg : public QDialog
{
    Q_OBJECT

public:
    CPwdDlg(QWidget *parent, const QString &userName);

    // Shows or hides the line that says the last password was not accepted.
    void SetWrongTry(bool wrong);

    QLineEdit *m_passwordEdit;
    QLabel *m_userLabel;
    QLabel *m_wrongTryLabel;

private slots:
    void Ok();
};
