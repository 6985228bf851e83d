#pragma once

#include "download/CDownloadManager.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QString>

class CSetupManager;

extern QString g_logoFileName;  // the logo's file name from the brand file

// The start-up conversation with the file server: for a program with trust keys the server's
// signed manifest, its signature and its key list (if it has one) first, then the brand file,
// "Versions.ini" and the logo, in that order, each replaced by a file of the same name in the
// working directory (checked against the manifest like a download). What they
// say lands in the shared values. m_done is set and ended() sent once the conversation is
// over; m_ok tells whether it succeeded.
class CSetupConfig : public QObject
{
    Q_OBJECT

public:
    // Works with the caller's manager (not owned): the platform manager in the program.
    explicit CSetupConfig(CSetupManager *manager);

    void Start();
    // Only what the computer itself holds (the install log, the installed versions): for an
    // uninstallation whose server gave nothing usable. Ends within the call.
    void StartWithoutServer();

    int m_step;
    CDownloadManager m_downloader;
    bool m_done;
    bool m_ok;
    CSetupManager *m_manager;  // handed to the wizard after a successful start-up
    QString m_failure;         // why the start-up failed, one line for the user
    bool m_unusableAnswer;     // the server answered, but with something unusable
    // The start-up files share one deadline: m_deadlineGraceMs, plus a second for every
    // m_deadlineMinBytesPerSecond bytes they brought, counted from Start(). A server that
    // trickles them ends the start-up, however steadily it sends.
    int m_deadlineGraceMs;
    qint64 m_deadlineMinBytesPerSecond;

signals:
    void ended();

private slots:
    void OnDownloadFinished();
    void OnDownloadCanceled();
    void OnReceived(qint64 bytesReceived);
    void CheckDeadline();

private:
    bool ReadLocalState();
    void Step(const QString &path);
    void FetchFromServer(const QString &url, qint64 sizeLimit);
    void FetchOrUseLocal(const QString &localName, const QString &url);
    bool TakeKeyList(const QString &path);
    bool TakeManifest(const QString &manifestPath, const QString &signaturePath);
    bool UseBrandFile(const QString &path);
    bool UseServerVersions(const QString &path);
    void UseLogo(const QString &path);
    bool Unusable(const QString &what, const QString &reason);
    void Fail(const QString &reason);
    void End();
    QString WantedItem() const;
    void ParseBrandFile(const QString &path);
    void ParseServerVersions(const QString &path);
    void ParseInstalledVersions(const QString &path);

    QString m_url;  // what is being fetched now
    QString m_manifestPath;   // the fetched manifest and its signature, until the key list has come
    QString m_signaturePath;
    QElapsedTimer m_startupClock;
    QTimer m_deadlineTimer;
    qint64 m_bytesOfEndedFetches;
    qint64 m_bytesOfThisFetch;
    bool m_deadlinePassed;
    bool m_pairFetchedAgain;  // the manifest and its signature did not match once
};
