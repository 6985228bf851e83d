#include "download/CDownloadManager.h"

#include "download/CDlProgressBarWnd.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

namespace {
// Qt buffers a reply without bound unless told otherwise; this keeps memory flat whatever the
// file's size.
const qint64 ReadBufferSize = 4 * 1024 * 1024;
const int MaxRedirects = 5;
const int DefaultTransferTimeoutMs = 30000;
}  // namespace

CDownloadManager::CDownloadManager()
    : m_reply(nullptr),
      m_ready(true),
      m_notifyFinished(true),
      m_success(false),
      m_progress(nullptr),
      m_transferTimeoutMs(DefaultTransferTimeoutMs),
      m_bytesWritten(0),
      m_writeFailed(false)
{
}

CDownloadManager::~CDownloadManager()
{
    DiscardPartialFile();
}

void CDownloadManager::execute()
{
    if (!m_ready)
        return;
    const QUrl url(m_file, QUrl::TolerantMode);
    m_ready = false;
    m_success = false;
    m_notifyFinished = true;
    m_bytesWritten = 0;
    m_writeFailed = !OpenPartialFile();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &CDownloadManager::OnReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CDownloadManager::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &CDownloadManager::downloadFinished);
    m_timer.start();
    if (m_writeFailed)
        m_reply->abort();  // nowhere to write: fail at once instead of fetching in vain
}

QString CDownloadManager::RateText(qint64 bytesReceived, qint64 elapsedMs)
{
    // Less than a whole millisecond counts as one, so the text is always a finite number.
    double rate = double(bytesReceived) * 1000.0 / double(qMax<qint64>(elapsedMs, 1));
    QString unit = "bytes/sec";
    if (rate >= 1024.0 * 1024.0) {
        rate *= 1.0 / (1024.0 * 1024.0);
        unit = "MB/s";
    } else if (rate >= 1024.0) {
        rate *= 1.0 / 1024.0;
        unit = "kB/s";
    }
    return QString("%1 %2").arg(rate, 3, 'f', 1).arg(unit);
}

void CDownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_progress)
        return;
    m_progress->m_received = bytesReceived;
    m_progress->m_total = bytesTotal;
    m_progress->m_text = RateText(bytesReceived, m_timer.elapsed());
    m_progress->Refresh();
}

void CDownloadManager::OnReadyRead()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool errorOrRedirectPage = status >= 300;
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(m_reply->bytesAvailable());
        if (errorOrRedirectPage || m_writeFailed)
            continue;
        if (m_partFile->write(chunk) != chunk.size()) {
            m_writeFailed = true;  // disk full or similar: stop fetching
            m_reply->abort();
            return;
        }
        m_bytesWritten += chunk.size();
    }
}

void CDownloadManager::downloadFinished()
{
    QNetworkReply *reply = m_reply;
    if (m_progress) {
        m_progress->Reset();
        if (m_reply != reply)
            return;  // the refresh let a cancel through: that already ended this transfer
    }
    if (!m_writeFailed)
        OnReadyRead();
    if (reply->error() == QNetworkReply::NoError && !m_writeFailed) {
        // Named after the requested URL: a redirect must not rename the package.
        m_file = SaveFileName(reply->request().url());
        m_success = ReplyWasComplete() && CommitPartialFile();
    }
    DiscardPartialFile();
    reply->deleteLater();
    m_reply = nullptr;
    m_ready = true;
    if (m_notifyFinished) {
        m_notifyFinished = false;
        emit finished();
    }
}

void CDownloadManager::downloadCanceled()
{
    if (m_ready)
        return;  // nothing runs: the wizard may call this after the last transfer ended
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    DiscardPartialFile();
    m_success = false;
    m_ready = true;
    emit canceled();
}

QString CDownloadManager::SaveFileName(const QUrl &url) const
{
    const QFileInfo info(url.path(QUrl::FullyDecoded));
    // A URL ending in "/" has no name of its own; the folder must not give it one.
    const QString name = info.completeBaseName();
    QString base = m_targetDir + (name.isEmpty() ? QString("download") : name);
    const QString ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    if (!QFile::exists(base + ext))
        return base + ext;
    base += '.';
    for (int n = 1;; ++n) {
        const QString candidate = base + QString::number(n) + ext;
        if (!QFile::exists(candidate))
            return candidate;
    }
}

bool CDownloadManager::OpenPartialFile()
{
    // On Linux this file has no name at all until it is renamed (O_TMPFILE); elsewhere its
    // name is hidden and random. Either way it is never taken for a package or a final name.
    m_partFile = std::make_unique<QTemporaryFile>(m_targetDir + ".vxdownload-XXXXXX.partial");
    return m_partFile->open();
}

void CDownloadManager::DiscardPartialFile()
{
    m_partFile.reset();  // removes the file unless it was committed
}

bool CDownloadManager::ReplyWasComplete() const
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return false;
    // After a redirect Qt sometimes keeps the earlier response's length in front of the final
    // one ("145, 1000"); the last value is the final response's.
    const QByteArray lengths = m_reply->rawHeader("Content-Length");
    if (lengths.isEmpty())
        return true;  // chunked: the transfer's own end is all there is
    bool isNumber = false;
    const qint64 length = lengths.split(',').last().trimmed().toLongLong(&isNumber);
    return !isNumber || length == m_bytesWritten;
}

bool CDownloadManager::CommitPartialFile()
{
    if (!m_partFile->flush() || !m_partFile->rename(m_file))
        return false;
    m_partFile->setAutoRemove(false);
    m_partFile->close();
    return true;
}
