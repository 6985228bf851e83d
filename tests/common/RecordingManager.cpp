#include "RecordingManager.h"

#include "ui/Translation.h"

#include <QFile>

RecordingManager::RecordingManager()
{
    connect(this, &CSetupManager::message, this, [this](const QString &text) { m_messages << text; });
    connect(this, &CSetupManager::done, this, [this]() { ++m_doneCount; });
}

void RecordingManager::Uncompress(const QString &archive)
{
    m_calls << "Uncompress " + archive;
}

void RecordingManager::MovePath(const QString &from, const QString &to)
{
    m_calls << "MovePath " + from + " " + to;
    QFile::remove(to);
    QFile::rename(from, to);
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
    BeginDownloads();
}

void RecordingManager::Uninstall()
{
    m_calls << "Uninstall";
    CSetupManager::Uninstall();
    EndWithMessage(GetTranslation(737));
}
