#include "install/unix/CUnixSetupManager.h"

#include "install/unix/CPwdDlg.h"
#include "install/unix/ShellQuote.h"
#include "ui/Translation.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include <unistd.h>

namespace {
const int PasswordAttempts = 3;

QByteArray RunToEnd(QProcess &process, const QByteArray &input)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return QByteArray();
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}
}  // namespace

CUnixSetupManager::CUnixSetupManager() = default;

bool CUnixSetupManager::RunsAsRoot()
{
    return geteuid() == 0;
}

bool CUnixSetupManager::SudoNeedsNoPassword()
{
    return !RunCommand("sudo -k -n true && echo nopasswd").isEmpty();
}

bool CUnixSetupManager::AskPassword()
{
    if (RunsAsRoot())
        return true;
    for (int attempt = 0; attempt < PasswordAttempts; ++attempt) {
        CPwdDlg dialog(m_ownerWidget);
        dialog.exec();  // OK, Escape and closing the window all end the attempt alike
        if (CheckPassword(dialog.m_passwordEdit->text()))
            return true;
    }
    return false;
}

bool CUnixSetupManager::CheckPassword(const QString &password)
{
    m_password = password.toUtf8();
    return !RunSudo("echo testpwd").isEmpty();
}

QByteArray CUnixSetupManager::RunSudo(const QString &commandLine)
{
    if (RunsAsRoot())
        return RunCommand(commandLine);
    // -k: sudo checks the typed password every time instead of trusting cached credentials.
    // -p '': no prompt text. The password goes to sudo's standard input only; the command's
    // shell then drops that input, so nothing left of it can reach the command.
    QProcess process;
    process.setProgram("sudo");
    process.setArguments({"-k", "-S", "-p", "", "sh", "-c", "exec </dev/null; " + commandLine});
    return RunToEnd(process, m_password + "\n");
}

QByteArray CUnixSetupManager::RunCommand(const QString &commandLine)
{
    QProcess process;
    process.setProgram("sh");
    process.setArguments({"-c", commandLine});
    process.setStandardInputFile(QProcess::nullDevice());
    return RunToEnd(process, QByteArray());
}

void CUnixSetupManager::RunScriptSudo(const QString &scriptPath)
{
    RunSudo("chmod +x " + ShellQuote(scriptPath));
    RunSudo(ShellQuote(scriptPath));
    QFile::remove(scriptPath);
}

void CUnixSetupManager::RunScript(const QString &scriptPath)
{
    RunCommand("chmod +x " + ShellQuote(scriptPath));
    RunCommand(ShellQuote(scriptPath));
    QFile::remove(scriptPath);
}

void CUnixSetupManager::Uncompress(const QString &archive)
{
    emit message(GetTranslation(740) + " " + PackageBaseName(archive));
    // The runtime libraries and the drivers go to the temporary folder, from where the
    // generated scripts copy them into system folders.
    const bool staged = archive.endsWith("Qt.zip") || archive.endsWith("Drivers.zip");
    const QString destination = staged ? m_tempDir : m_installDir;
    RunSudo("unzip -o " + ShellQuote(archive) + " -d " + ShellQuote(destination));
    RemoveFileAsAdmin(archive);
}

void CUnixSetupManager::RemoveFileAsAdmin(const QString &path)
{
    if (!QFile::remove(path) && QFile::exists(path))
        RunSudo("rm -f " + ShellQuote(path));
}
