#pragma once

#include "download/CDownloadManager.h"

#include <QObject>
#include <QString>

class CSetupManager;

extern QString g_logoFileName;  // the logo's file name from the brand file

// The start-up conversation with the file server: the brand file, "Versions.ini" and the logo,
// in that order, each replaced by a file of the same name in the working directory. What they
// say lands in the shared values. main polls m_done and judges the outcome by m_ok.
class CSetupConfig : public QObject
{
    Q_OBJECT

public:
    CSetupConfig();
    // Takes a ready-made manager (not owned, as with the platform manager).
    explicit CSetupConfig(CSetupManager *manager);

    void Start();

    int m_step;
    CDownloadManager m_downloader;
    bool m_done;
    bool m_ok;
    CSetupManager *m_manager;  // handed to the wizard after a successful start-up

private slots:
    void OnDownloadFinished();
    void OnDownloadCanceled();

private:
    void Step(const QString &path);
    void FetchOrUseLocal(const QString &localName, const QString &url);
    void ParseBrandFile(const QString &path);
    void ParseServerVersions(const QString &path);
    void ParseInstalledVersions(const QString &path);
};
