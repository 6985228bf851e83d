#include "install/CRunLog.h"

#include "install/LogFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

CRunLog g_runLog;

QString CRunLog::Open(const QString &path, bool ownFolder)
{
    Close();
    const QString folderProblem = ownFolder ? PrepareLogFolder(QFileInfo(path).absolutePath()) : QString();
    if (!folderProblem.isEmpty())
        return folderProblem;
    const QString problem = OpenLogFile(m_file, path, true);
    if (problem.isEmpty())
        m_path = path;
    return problem;
}

void CRunLog::Close()
{
    m_file.close();
    m_path.clear();
}

bool CRunLog::IsOpen() const
{
    return m_file.isOpen();
}

void CRunLog::Write(const QString &text)
{
    if (!IsOpen())
        return;
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    QStringList lines = HidePasswords(text).trimmed().split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            lines[i].prepend(QString(stamp.size() + 2, ' '));
    const QByteArray bytes = (stamp + "  " + lines.join('\n') + "\n").toUtf8();
    RotateIfFull(bytes.size());
    if (IsOpen()) {
        m_file.write(bytes);
        m_file.flush();  // a killed run keeps what it wrote
    }
}

// The oldest file goes; each other moves up by one; the log starts afresh. The system's own
// rename: QFile::rename falls back to copying, which would read through a link.
void CRunLog::RotateIfFull(qint64 adding)
{
    if (m_file.size() == 0 || m_file.size() + adding <= MaxBytes)
        return;
    const QString path = m_path;
    const auto numbered = [&path](int n) { return QFile::encodeName(n ? path + "." + QString::number(n) : path); };
    m_file.close();
    QFile::remove(path + "." + QString::number(Kept - 1));
    for (int n = Kept - 2; n >= 0; --n)
        std::rename(numbered(n).constData(), numbered(n + 1).constData());
    if (!OpenLogFile(m_file, path, true).isEmpty())
        m_path.clear();
}

QString CRunLog::HidePasswords(const QString &text)
{
    static const QRegularExpression password("([A-Za-z][A-Za-z0-9+.-]*://[^/@:\\s]*):[^/@\\s]*@");
    return QString(text).replace(password, "\\1:***@");
}

QString CRunLog::WriteReport(const QString &path, const QByteArray &json)
{
    QFile file;
    const QString problem = OpenLogFile(file, path, false);
    if (!problem.isEmpty())
        return problem;
    if (file.write(json) != json.size() || !file.flush())
        return path + ": " + file.errorString();
    return QString();
}
