#include "RecordingManager.h"

#include "branding/SharedState.h"
#include "ui/Translation.h"

#include <QFile>
#include <QFileInfo>

RecordingManager::RecordingManager()
{
    connect(this, &CSetupManager::message, this, [this](const QString &text) { m_messages << text; });
    connect(this, &CSetupManager::done, this, [this]() { ++m_doneCount; });
}

bool RecordingManager::Uncompress(const QString &archive)
{
    m_calls << "Uncompress " + QFileInfo(archive).fileName();
    return !m_failingArchives.contains(QFileInfo(archive).fileName());
}

bool RecordingManager::MovePath(const QString &from, const QString &to)
{
    m_calls << "MovePath " + QFileInfo(from).fileName() + " " + to;
    QFile::remove(to);
    return QFile::rename(from, to);
}

void RecordingManager::LoadInstallLog()
{
    m_calls << "LoadInstallLog";
    if (!m_installLogDir.isEmpty())
        m_previousDir = m_installLogDir;
}

void RecordingManager::SaveInstallLog()
{
    m_calls << "SaveInstallLog";
}

void RecordingManager::CleanPrevious()
{
    m_calls << "CleanPrevious";
}

void RecordingManager::RemoveTempDir()
{
    m_calls << "RemoveTempDir";
    CSetupManager::RemoveTempDir();
}

void RecordingManager::StartInstall(bool consoleMode)
{
    m_calls << QString("StartInstall %1").arg(consoleMode);
    CSetupManager::StartInstall(consoleMode);
    for (const AppInfo &app : g_apps)
        if (!app.selectedName.isEmpty())
            m_queue << g_serverBaseUrl + app.key + ".zip";
    BeginDownloads();
}

void RecordingManager::Uninstall(bool consoleMode)
{
    m_calls << "Uninstall";
    CSetupManager::Uninstall(consoleMode);
    EndWithMessage(GetTranslation(737));
}
