#pragma once

#include "install/CSetupManager.h"

#include <QStringList>

// An installation manager that records which platform operations ran, in order, and the
// messages it sent. MovePath really moves (so the version file lands); everything else only
// records. Its StartInstall adds each chosen application's package "<key>.zip". Archives named in m_failingArchives
// fail to unpack.
class RecordingManager : public CSetupManager
{
    Q_OBJECT

public:
    RecordingManager();

    QStringList m_calls;
    QStringList m_messages;
    int m_doneCount = 0;
    QString m_installLogDir;  // what LoadInstallLog reports as the previous installation
    QStringList m_failingArchives;

public slots:
    bool Uncompress(const QString &archive) override;
    bool MovePath(const QString &from, const QString &to) override;
    void LoadInstallLog() override;
    void SaveInstallLog() override;
    void CleanPrevious() override;
    void RemoveTempDir() override;
    void StartInstall(bool consoleMode) override;
    void Uninstall(bool consoleMode) override;
};
