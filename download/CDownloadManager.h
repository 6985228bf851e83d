#pragma once

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <memory>

class CDlProgressBarWnd;
class QNetworkReply;
class QTemporaryFile;
class QUrl;

// Fetches one file at a time over HTTP into m_targetDir under a fresh name. The owner sets
// m_file to the URL, schedules execute() with a zero-delay timer and reads m_success and m_file
// (then the saved path) on finished(). The body streams into a hidden partial file beside its
// final name and is renamed only when the whole transfer has succeeded.
class CDownloadManager : public QObject
{
    Q_OBJECT

public:
    CDownloadManager();
    ~CDownloadManager() override;

    static QString RateText(qint64 bytesReceived, qint64 elapsedMs);
    QString SaveFileName(const QUrl &url) const;

    QNetworkAccessManager m_network;
    QNetworkReply *m_reply;
    bool m_ready;
    bool m_notifyFinished;
    QString m_file;
    QString m_targetDir;
    QElapsedTimer m_timer;
    bool m_success;
    QString m_errorText;
    CDlProgressBarWnd *m_progress;

    // A transfer that receives nothing for this long fails.
    int m_transferTimeoutMs;

signals:
    void finished();
    void canceled();

public slots:
    void execute();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadCanceled();
    void downloadFinished();

private slots:
    void OnReadyRead();

private:
    bool OpenPartialFile();
    void DiscardPartialFile();
    bool ReplyWasComplete() const;
    bool CommitPartialFile();

    std::unique_ptr<QTemporaryFile> m_partFile;
    qint64 m_bytesWritten;
    bool m_writeFailed;
};
