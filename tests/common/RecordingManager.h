#pragma once

#include "install/CSetupManager.h"

#include <QStringList>

// An installation manager that records which platform operations ran, in order, and the
// messages it sent. MovePath really moves (so the version file lands); everything else only
// records. Its StartInstall adds no packages of its own.
class RecordingManager : public CSetupManager
{
    Q_OBJECT

public:
    RecordingManager();

    QStringList m_calls;
    QStringList m_messages;
    int m_doneCount = 0;
    QString m_installLogDir;  // what LoadInstallLog reports as the previous installation

public slots:
    void Uncompress(const QString &archive) override;
    void MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void CleanPrevious() override;
    void RemoveTempDir() override;
    void StartInstall(bool consoleMode) override;
    void Uninstall() override;
};
