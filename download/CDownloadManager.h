#pragma once

#include "download/CCurlMulti.h"
#include "download/CSha256Stream.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <memory>

class CDlProgressBarWnd;
class CHttpTransfer;
class QTemporaryFile;

// Fetches one file at a time over HTTP or HTTPS into m_targetDir under a fresh name. The owner
// sets m_file to the URL, schedules execute() with a zero-delay timer and reads m_success and
// m_file (then the saved path) or m_errorText on finished(). The body streams into a hidden
// partial file beside its final name and is renamed only when the whole transfer has succeeded.
// Files are saved exactly as served: an answer in a content encoding (gzip) is refused.
//
// A transfer that dies part-way keeps its partial file for the next execute() of the same URL
// into the same folder, which asks only for the rest (Range, with If-Range on the whole
// answer's strong ETag, or on its Last-Modified when that was at least a minute older than the
// answer's Date; without such a validator nothing is kept) and appends it. Only an answer that
// is provably the rest of the same file is appended: a 206 with the ETag asked for (if it has
// one), starting where the file ends and running to the end of a total equal to the whole
// answer's length. A full answer instead (no range support, or the file changed) starts the file afresh; any other
// answer to the resume is dropped and the whole file asked for at once, in the same execute().
// Any other execute(), a success or a cancel discards the partial.
class CDownloadManager : public QObject
{
    Q_OBJECT

public:
    CDownloadManager();
    ~CDownloadManager() override;

    static QString RateText(qint64 bytesReceived, qint64 elapsedMs);
    // The descriptor of the file the running transfer writes, -1 when there is none.
    int PartialFileHandle() const;
    QString SaveFileName(const QUrl &url) const;

    // The connections its transfers share (the size requests' as well).
    CCurlMulti m_network;
    CHttpTransfer *m_reply;  // the running transfer; released with deleteLater() when it ends
    bool m_ready;
    bool m_notifyFinished;
    QString m_file;
    QString m_targetDir;
    QElapsedTimer m_timer;
    bool m_success;
    CDlProgressBarWnd *m_progress;

    // Why the last transfer failed, in a few English words ("HTTP 404", "connection refused");
    // empty after a success.
    QString m_errorText;

    // The proxy the current or last transfer goes through ("proxy HOST:PORT (http_proxy)"), empty
    // when it goes directly.
    QString m_proxyText;

    // Where the last transfer's answer continued a kept partial file; 0 for a whole answer.
    qint64 m_resumedAt;
    // Why the last transfer's resume was not taken and the whole file fetched instead; empty
    // when there was none or it was taken.
    QString m_resumeRefusal;

    // What the next transfers must bring, set by the owner before execute() (the server's signed
    // manifest says it): exactly m_expectedSize bytes (-1: any number) whose SHA-256, computed
    // while they are written, is m_expectedSha256 (empty: any). An answer that would pass
    // m_expectedSize, or m_sizeLimit when that is the only bound (-1: none), is cut off at once.
    // A transfer that brought anything else fails, and its file is not kept.
    void ExpectContent(qint64 size, const QByteArray &sha256, qint64 sizeLimit = -1);
    qint64 m_expectedSize;
    QByteArray m_expectedSha256;
    qint64 m_sizeLimit;

    // For the next execute() only: the server is asked to send the file only when it changed
    // since the answer that carried these validators (If-None-Match, If-Modified-Since; an empty
    // one is not sent). An answer 304 ends that transfer with m_notModified, no file and no
    // success.
    void AskIfChanged(const QByteArray &etag, const QByteArray &lastModified);
    bool m_notModified;
    // The validators (ETag, Last-Modified) of the file the last transfer brought; empty when the
    // server sent none or the transfer failed.
    QByteArray m_answerEtag;
    QByteArray m_answerLastModified;

    // A transfer that receives nothing for this long fails.
    int m_transferTimeoutMs;
    // A transfer that receives fewer than m_stallMinBytes in any m_stallWindowMs fails too, even
    // though something trickles in.
    int m_stallWindowMs;
    qint64 m_stallMinBytes;

signals:
    void finished();
    void canceled();
    // Every progress report of the running transfer, window or not.
    void received(qint64 bytesReceived, qint64 bytesTotal);
    // The partial file (PartialFileHandle()) holds this many bytes of the file from its start.
    // Sent as the bytes are written, from within the transfer: a receiver must not process events.
    void partialWritten(qint64 bytesOnDisk);
    // The partial file starts afresh (a new transfer, or a resume refused): what it held is gone.
    void partialRestarted();

public slots:
    void execute();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadCanceled();
    void downloadFinished();

private slots:
    void OnProgress();

private:
    bool OnAnswerHeaders(CHttpTransfer *answer);
    bool OnBody(const char *data, qint64 size);
    void Fail(const QString &reason);
    bool Failed() const { return !m_errorText.isEmpty(); }
    void RefuseContentEncoding();
    void CheckStall();
    QString TransferFailure() const;
    QString NetworkErrorText() const;
    QString ProxyErrorText() const;
    void FailWriting();
    bool OpenPartialFile();
    bool ReuseKeptPartial(const QUrl &url);
    void SendRequest(const QUrl &url, bool askForTheRest);
    QByteArray ResumeValidator() const;
    void KeepAnswerValidators();
    void StartBody();
    void RememberWholeAnswer();
    QString ResumeRefusal() const;
    QString RangeNotSatisfiable() const;
    QString OtherVersion() const;
    void FetchWholeInstead(const QString &refusal);
    void RestartPartialFile();
    void KeepPartialIfResumable(const QUrl &url);
    bool WriteToPartialFile(const char *data, qint64 size);
    bool FlushPartialFile();
    void DiscardPartialFile();
    bool CommitPartialFile();
    qint64 ContentLimit() const;
    bool WouldPassLimit(qint64 moreBytes);
    QString ContentMismatch() const;

    std::unique_ptr<QTemporaryFile> m_partFile;
    qint64 m_bytesReceived;
    qint64 m_bytesWritten;  // by this answer, after m_partStart bytes already in the file
    qint64 m_partStart;
    bool m_bodyStarted;
    bool m_diedInTransfer;  // the network failed the transfer, not the disk or the answer's form
    bool m_askedForTheRest;  // the running request asked for the rest of the kept partial file
    // What the last whole answer said about its file; a resume must find the same.
    QByteArray m_ifNoneMatch;       // the running transfer's conditions (AskIfChanged)
    QByteArray m_ifModifiedSince;
    QByteArray m_nextIfNoneMatch;   // for the next execute()
    QByteArray m_nextIfModifiedSince;
    QByteArray m_wholeEtag;
    QByteArray m_wholeLastModified;
    QByteArray m_wholeDate;
    qint64 m_wholeLength;  // -1: not announced
    QUrl m_keptUrl;          // the URL the kept partial file belongs to
    QString m_keptDir;
    CSha256Stream m_contentHash;  // of the partial file's bytes, as they are written
    QTimer m_stallTimer;
    QVector<qint64> m_receivedAtTicks;  // m_bytesReceived at each of the last stall-timer ticks
};
