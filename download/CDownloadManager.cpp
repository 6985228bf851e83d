#include "download/CDownloadManager.h"

#include "download/ByteCount.h"
#include "download/CDlProgressBarWnd.h"
#include "download/CHttpTransfer.h"
#include "download/CSystemProxyFactory.h"
#include "download/HttpRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

namespace {
const int DefaultTransferTimeoutMs = 30000;
const int DefaultStallWindowMs = 30000;
const qint64 DefaultStallMinBytes = 1024;
// The stall window slides in steps of a tenth of its length.
const int StallTicksPerWindow = 10;

QString DurationText(int ms)
{
    return ms % 1000 == 0 ? QString("%1 s").arg(ms / 1000) : QString("%1 ms").arg(ms);
}

QString SizeText(qint64 bytes)
{
    return bytes % 1024 == 0 ? QString("%1 KiB").arg(bytes / 1024) : QString("%1 bytes").arg(bytes);
}

QString CannotWrite(const QString &path, const QString &reason)
{
    return QString("cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

CDownloadManager::CDownloadManager()
    : m_reply(nullptr),
      m_ready(true),
      m_notifyFinished(true),
      m_success(false),
      m_progress(nullptr),
      m_resumedAt(0),
      m_expectedSize(-1),
      m_sizeLimit(-1),
      m_notModified(false),
      m_transferTimeoutMs(DefaultTransferTimeoutMs),
      m_stallWindowMs(DefaultStallWindowMs),
      m_stallMinBytes(DefaultStallMinBytes),
      m_bytesReceived(0),
      m_bytesWritten(0),
      m_partStart(0),
      m_bodyStarted(false),
      m_diedInTransfer(false),
      m_askedForTheRest(false),
      m_wholeLength(-1)
{
    connect(&m_stallTimer, &QTimer::timeout, this, &CDownloadManager::CheckStall);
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
    m_notModified = false;
    m_answerEtag.clear();
    m_answerLastModified.clear();
    m_ifNoneMatch = m_nextIfNoneMatch;
    m_ifModifiedSince = m_nextIfModifiedSince;
    m_nextIfNoneMatch.clear();
    m_nextIfModifiedSince.clear();
    m_notifyFinished = true;
    m_errorText.clear();
    m_resumeRefusal.clear();
    m_bytesReceived = 0;
    m_diedInTransfer = false;
    m_proxyText = CSystemProxyFactory::Describe(url);  // the transfer takes the same proxy
    const bool resuming = ReuseKeptPartial(url);
    const bool canWrite = resuming || OpenPartialFile();
    SendRequest(url, resuming);
    m_receivedAtTicks = {0};
    m_stallTimer.start(qMax(1, m_stallWindowMs / StallTicksPerWindow));
    if (!canWrite)  // nowhere to write: fail at once instead of fetching in vain
        FailWriting();
}

void CDownloadManager::AskIfChanged(const QByteArray &etag, const QByteArray &lastModified)
{
    m_nextIfNoneMatch = etag;
    m_nextIfModifiedSince = lastModified;
}

void CDownloadManager::SendRequest(const QUrl &url, bool askForTheRest)
{
    m_askedForTheRest = askForTheRest;
    m_bodyStarted = false;
    m_bytesWritten = 0;
    m_resumedAt = 0;
    CHttpTransfer *transfer = new CHttpTransfer(&m_network, url, CHttpTransfer::Method::Get, m_transferTimeoutMs);
    if (askForTheRest) {
        transfer->AddRequestHeader("Range", "bytes=" + QByteArray::number(m_partStart) + "-");
        transfer->AddRequestHeader("If-Range", ResumeValidator());
    } else {
        if (!m_ifNoneMatch.isEmpty())
            transfer->AddRequestHeader("If-None-Match", m_ifNoneMatch);
        if (!m_ifModifiedSince.isEmpty())
            transfer->AddRequestHeader("If-Modified-Since", m_ifModifiedSince);
    }
    transfer->m_onHeaders = [this, transfer]() { return OnAnswerHeaders(transfer); };
    transfer->m_onBody = [this](const char *data, qint64 size) { return OnBody(data, size); };
    connect(transfer, &CHttpTransfer::progressed, this, &CDownloadManager::OnProgress);
    connect(transfer, &CHttpTransfer::finished, this, &CDownloadManager::downloadFinished);
    m_reply = transfer;
    m_timer.start();
    transfer->Start();
}

QString CDownloadManager::RateText(qint64 bytesReceived, qint64 elapsedMs)
{
    // Less than a whole millisecond counts as one, so the text is always a finite number.
    double rate = double(bytesReceived) * 1000.0 / double(qMax<qint64>(elapsedMs, 1));
    QString unit = "bytes/sec";
    if (rate >= 1024.0 * 1024.0) {
        rate *= 1.0 / (1024.0 * 1024.0);
        unit = "MiB/s";  // the same binary units as the sizes beside it
    } else if (rate >= 1024.0) {
        rate *= 1.0 / 1024.0;
        unit = "KiB/s";
    }
    return QString("%1 %2").arg(rate, 3, 'f', 1).arg(unit);
}

// A continued file counts what it already had; the rate counts only what this answer brought in
// its own time. Qt passes a negative Content-Length on as the total: that total is unknown too.
void CDownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    const qint64 fileReceived = SaturatingAdd(bytesReceived, m_resumedAt);
    const qint64 fileTotal = bytesTotal >= 0 ? SaturatingAdd(bytesTotal, m_resumedAt) : -1;
    emit received(fileReceived, fileTotal);
    if (!m_progress)
        return;
    m_progress->m_received = fileReceived;
    m_progress->m_total = fileTotal;
    m_progress->m_text = RateText(bytesReceived, m_timer.elapsed());
    m_progress->Refresh();
}

// Within the transfer, when an answer's headers are in: an answer that will be saved starts its
// body now. False ends the transfer (failed, or dropped for a request for the whole file).
bool CDownloadManager::OnAnswerHeaders(CHttpTransfer *answer)
{
    RefuseContentEncoding();
    if (Failed())
        return false;
    const int status = answer->Status();
    if (status < 200)  // a switch of protocols nothing asked for
        Fail(QString("HTTP %1").arg(status));
    else if (status < 300 || (m_askedForTheRest && status == 416))
        StartBody();
    return !Failed() && m_reply == answer;
}

// Within the transfer, for each piece of the body as it arrives: written straight to the partial
// file, so the disk's pace holds the transfer back and nothing piles up in memory.
bool CDownloadManager::OnBody(const char *data, qint64 size)
{
    m_bytesReceived += size;
    if (Failed() || m_reply->Status() >= 300)
        return false;  // an error page is never saved, so not read on either: its status says enough
    if (WouldPassLimit(size))
        return false;
    if (!WriteToPartialFile(data, size) || !FlushPartialFile()) {
        FailWriting();  // disk full or similar: stop fetching
        return false;
    }
    emit partialWritten(m_partStart + m_bytesWritten);
    return true;
}

// From the event loop, after pieces of the body have arrived.
void CDownloadManager::OnProgress()
{
    if (!Failed() && m_reply->Status() < 300)
        downloadProgress(m_bytesWritten, m_reply->AnnouncedLength());
}

// Once per answer, before its first byte is written: an answer to a resume continues the kept
// partial file or is dropped for a request for the whole file; a whole answer starts the file
// afresh.
void CDownloadManager::StartBody()
{
    if (m_bodyStarted)
        return;
    m_bodyStarted = true;
    const int status = m_reply->Status();
    if (m_askedForTheRest && (status == 206 || status == 416)) {
        const QString refusal = status == 206 ? ResumeRefusal() : RangeNotSatisfiable();
        if (refusal.isEmpty())
            m_resumedAt = m_partStart;
        else
            FetchWholeInstead(refusal);
        return;
    }
    if (status == 206) {
        Fail(QString("partial answer (%1) to a request for the whole file")
                 .arg(QString::fromLatin1(m_reply->RawHeader("Content-Range").trimmed())));
        return;
    }
    RememberWholeAnswer();
    if (m_partStart > 0)
        RestartPartialFile();
    if (m_wholeLength > 0)
        WouldPassLimit(m_wholeLength);  // announced too long: cut off before the first byte
}

void CDownloadManager::RememberWholeAnswer()
{
    m_wholeEtag = m_reply->RawHeader("ETag").trimmed();
    m_wholeLastModified = m_reply->RawHeader("Last-Modified").trimmed();
    m_wholeDate = m_reply->RawHeader("Date").trimmed();
    m_wholeLength = m_reply->AnnouncedLength();
}

// What tells the server which file the kept bytes belong to. A weak ETag does not promise the
// same bytes, and a Last-Modified date only does when the file had not changed for a minute
// when it was served (it could have changed again within the same second).
QByteArray CDownloadManager::ResumeValidator() const
{
    if (!m_wholeEtag.isEmpty() && !m_wholeEtag.startsWith("W/"))
        return m_wholeEtag;
    const QDateTime modified = HttpDate(m_wholeLastModified);
    const QDateTime served = HttpDate(m_wholeDate);
    const qint64 minute = 60;
    if (modified.isValid() && served.isValid() && modified.secsTo(served) >= minute)
        return m_wholeLastModified;
    return QByteArray();
}

// What a later request may ask with (AskIfChanged). Servers date a file, and nginx makes its
// ETag, in whole seconds: a file changed again within the second it was served keeps both, and a
// 304 would pass the change off as the installed file. So nothing is kept unless its date shows
// it had not changed for a minute when served; a weak ETag never promises the same bytes.
void CDownloadManager::KeepAnswerValidators()
{
    const QDateTime modified = HttpDate(m_wholeLastModified);
    const QDateTime served = HttpDate(m_wholeDate);
    const qint64 minute = 60;
    const bool settled = modified.isValid() && served.isValid() && modified.secsTo(served) >= minute;
    if (!m_wholeLastModified.isEmpty() && !settled)
        return;
    m_answerEtag = m_wholeEtag.startsWith("W/") ? QByteArray() : m_wholeEtag;
    m_answerLastModified = m_wholeLastModified;
}

// Why a 206 is not the rest of the kept file; empty when it is. A server may ignore If-Range
// and answer from another release, so it has to show the same version, start where the kept
// bytes end and run to the end of a file as long as the whole answer said.
QString CDownloadManager::ResumeRefusal() const
{
    if (m_reply->RawHeader("Content-Type").trimmed().toLower().startsWith("multipart/"))
        return "an answer in several parts";
    const QString otherVersion = OtherVersion();
    if (!otherVersion.isEmpty())
        return otherVersion;
    const QByteArray range = m_reply->RawHeader("Content-Range").trimmed();
    const QRegularExpressionMatch match =
        QRegularExpression("^bytes (\\d+)-(\\d+)/(\\d+)$").match(QString::fromLatin1(range));
    bool numbers[3] = {false, false, false};
    const qint64 first = match.captured(1).toLongLong(&numbers[0]);
    const qint64 last = match.captured(2).toLongLong(&numbers[1]);
    const qint64 total = match.captured(3).toLongLong(&numbers[2]);
    const QString shown = range.isEmpty() ? QString("no range") : "range " + QString::fromLatin1(range);
    if (!match.hasMatch() || !numbers[0] || !numbers[1] || !numbers[2])
        return shown + ", not one with the file's length";
    if (first != m_partStart)
        return QString("%1, not from byte %2").arg(shown).arg(m_partStart);
    if (total != m_wholeLength)
        return QString("%1, but the file had %2 bytes").arg(shown).arg(m_wholeLength);
    if (last != total - 1)
        return shown + ", not to the end of the file";
    return QString();
}

// A 416 to a resume: the file is now no longer than the part kept. A transfer that received every
// byte its answer announced has succeeded, so a kept part is always shorter than the file it was
// cut from: the file has changed.
QString CDownloadManager::RangeNotSatisfiable() const
{
    const QByteArray range = m_reply->RawHeader("Content-Range").trimmed();
    return QString("HTTP 416 (%1) for %2 of %3 bytes")
        .arg(range.isEmpty() ? QString("no range") : QString::fromLatin1(range))
        .arg(m_partStart)
        .arg(m_wholeLength);
}

// An answer to a resume that names a version other than the kept bytes'; empty when it names
// none or the same.
QString CDownloadManager::OtherVersion() const
{
    const QByteArray etag = m_reply->RawHeader("ETag").trimmed();
    if (!etag.isEmpty() && etag != m_wholeEtag)
        return QString("another version (ETag %1, not %2)")
            .arg(QString::fromLatin1(etag), m_wholeEtag.isEmpty() ? QString("none") : QString::fromLatin1(m_wholeEtag));
    const QByteArray modified = m_reply->RawHeader("Last-Modified").trimmed();
    if (!modified.isEmpty() && modified != m_wholeLastModified)
        return QString("another version (Last-Modified %1, not %2)")
            .arg(QString::fromLatin1(modified), QString::fromLatin1(m_wholeLastModified));
    return QString();
}

// The kept bytes cannot be continued: they go, and the whole file is asked for within the same
// transfer, so a refused resume costs the owner nothing (no repeat is used up).
void CDownloadManager::FetchWholeInstead(const QString &refusal)
{
    RestartPartialFile();
    if (Failed())
        return;
    m_resumeRefusal = refusal;
    CHttpTransfer *refused = m_reply;
    refused->disconnect(this);
    refused->Abort();
    refused->deleteLater();
    SendRequest(refused->Url(), false);
}

void CDownloadManager::RestartPartialFile()
{
    emit partialRestarted();
    m_partStart = 0;
    m_contentHash.Restart();
    if (!m_partFile->seek(0) || !m_partFile->resize(0))
        FailWriting();
}

// A write cut short (the disk filled up in the middle) reports no error by itself; the next
// attempt fails and says why.
bool CDownloadManager::WriteToPartialFile(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 written = m_partFile->write(data + done, size - done);
        if (written <= 0)
            return false;
        m_contentHash.Add(data + done, written);
        done += written;
        m_bytesWritten += written;
    }
    return true;
}

// Small pieces wait in the file's buffer; each is passed on at once for whoever reads the
// partial file as it grows. A flush cut short (the disk filled up in the middle) reports no error
// by itself: the next attempt fails and says why.
bool CDownloadManager::FlushPartialFile()
{
    return m_partFile->flush() || m_partFile->flush();
}

void CDownloadManager::downloadFinished()
{
    m_stallTimer.stop();
    CHttpTransfer *transfer = m_reply;
    if (m_progress) {
        m_progress->Reset();
        if (m_reply != transfer)
            return;  // the refresh let a cancel through: that already ended this transfer
    }
    m_notModified = !Failed() && transfer->Status() == 304 && !m_askedForTheRest
                    && (!m_ifNoneMatch.isEmpty() || !m_ifModifiedSince.isEmpty());
    if (!Failed()) {
        m_errorText = TransferFailure();
        m_diedInTransfer = Failed() && transfer->Status() < 300;
    }
    if (!Failed())
        m_errorText = ContentMismatch();
    if (!Failed()) {
        // Named after the requested URL: a redirect must not rename the package.
        m_file = SaveFileName(transfer->Url());
        if (!CommitPartialFile())
            m_errorText = CannotWrite(m_file, m_partFile->errorString());
    }
    m_success = !Failed();
    if (m_success) {
        KeepAnswerValidators();
        DiscardPartialFile();
    }
    else
        KeepPartialIfResumable(transfer->Url());
    transfer->deleteLater();
    m_reply = nullptr;
    m_ready = true;
    if (m_notifyFinished) {
        m_notifyFinished = false;
        emit finished();
    }
}

void CDownloadManager::downloadCanceled()
{
    if (m_ready) {
        // Nothing runs (the wizard may call this after the last transfer ended); a partial
        // file kept for a repeat goes all the same.
        DiscardPartialFile();
        return;
    }
    CHttpTransfer *transfer = m_reply;
    m_reply = nullptr;
    transfer->disconnect(this);
    transfer->Abort();
    transfer->deleteLater();
    m_stallTimer.stop();
    DiscardPartialFile();
    m_success = false;
    m_errorText = "canceled";
    m_ready = true;
    emit canceled();
}

QString CDownloadManager::SaveFileName(const QUrl &url) const
{
    const QFileInfo info(url.path(QUrl::FullyDecoded));
    // A URL ending in "/" has no name of its own; the folder must not give it one. A name that
    // is all suffix (".vxrc") is a name without one.
    QString base = m_targetDir + info.fileName();
    QString ext;
    if (info.fileName().isEmpty()) {
        base += "download";
    } else if (!info.completeBaseName().isEmpty()) {
        base = m_targetDir + info.completeBaseName();
        ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    }
    if (!QFile::exists(base + ext))
        return base + ext;
    base += '.';
    for (int n = 1;; ++n) {
        const QString candidate = base + QString::number(n) + ext;
        if (!QFile::exists(candidate))
            return candidate;
    }
}

// Records the reason and ends the transfer; finished() follows as for any other failure. The
// first reason stands: what follows from it (the abort) says nothing new.
void CDownloadManager::Fail(const QString &reason)
{
    if (Failed())
        return;
    m_errorText = reason;
    if (m_reply)
        m_reply->Abort();
}

void CDownloadManager::RefuseContentEncoding()
{
    if (Failed() || !m_reply || m_reply->Status() >= 300)
        return;  // an error or redirect page is never saved anyway
    const QByteArray encoding = m_reply->RawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        Fail(QString("compressed answer (%1) refused").arg(QString::fromLatin1(encoding)));
}

// Called every tenth of the stall window; fails when the last whole window brought too little.
void CDownloadManager::CheckStall()
{
    m_receivedAtTicks.append(m_bytesReceived);
    if (m_receivedAtTicks.size() <= StallTicksPerWindow)
        return;
    const qint64 inWindow = m_bytesReceived - m_receivedAtTicks.takeFirst();
    if (inWindow < m_stallMinBytes) {
        m_diedInTransfer = true;
        Fail(QString("stalled (less than %1 in %2)")
                 .arg(SizeText(m_stallMinBytes), DurationText(m_stallWindowMs)));
    }
}

// Why the transfer failed; empty when it brought its whole answer. A body cut short before the
// length its answer announced fails whatever the connection said.
QString CDownloadManager::TransferFailure() const
{
    const CURLcode result = m_reply->Result();
    const QString proxyError = ProxyErrorText();
    if (!proxyError.isEmpty())
        return proxyError;
    const bool redirectRefused = result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL;
    const int status = m_reply->Status();
    if ((status >= 300 || (status > 0 && status < 200)) && !redirectRefused)
        return m_proxyText.isEmpty() ? QString("HTTP %1").arg(status)
                                     : QString("HTTP %1 (through the %2)").arg(status).arg(m_proxyText);
    const qint64 announced = m_reply->AnnouncedLength();
    if (announced > m_bytesWritten && (result == CURLE_OK || result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR))
        return QString("answer shorter than its length (%1 of %2 bytes)").arg(m_bytesWritten).arg(announced);
    const qint64 fileSize = m_partStart + m_bytesWritten;
    if (result == CURLE_OK && m_resumedAt > 0 && fileSize < m_wholeLength)  // the rest ended early
        return QString("answer shorter than its length (%1 of %2 bytes)").arg(fileSize).arg(m_wholeLength);
    return result == CURLE_OK ? QString() : NetworkErrorText();
}

// What went wrong between this program and its proxy, in words that name the proxy; empty for
// any other failure.
QString CDownloadManager::ProxyErrorText() const
{
    if (!m_reply->ThroughProxy())
        return QString();
    if (m_reply->Status() == 407 || m_reply->ProxyStatus() == 407) {
        if (m_reply->ProxyUserGiven())
            return QString("the %1 refused the user name and password in the proxy setting").arg(m_proxyText);
        return QString("the %1 asks for a user name and password; give them in the proxy setting "
                       "(http://USER:PASSWORD@HOST:PORT)")
            .arg(m_proxyText);
    }
    switch (m_reply->Result()) {
    case CURLE_COULDNT_CONNECT:
        if (m_reply->ConnectionRefused())
            return QString("the %1 refused the connection (is it running?)").arg(m_proxyText);
        return QString("the %1 cannot be reached: %2").arg(m_proxyText, m_reply->ErrorDetail());
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QString("the %1 was not found (its host name is unknown)").arg(m_proxyText);
    default:
        break;
    }
    if (m_reply->ProxyStatus() >= 300)  // the proxy refused to open a tunnel to the server
        return QString("HTTP %1 (through the %2)").arg(m_reply->ProxyStatus()).arg(m_proxyText);
    return QString();
}

QString CDownloadManager::NetworkErrorText() const
{
    if (m_reply->TimedOut())
        return QString("timed out (nothing received for %1)").arg(DurationText(m_transferTimeoutMs));
    const QString detail = m_reply->ErrorDetail();
    switch (m_reply->Result()) {
    case CURLE_COULDNT_CONNECT:
        return m_reply->ConnectionRefused() ? QString("connection refused") : "cannot connect: " + detail;
    case CURLE_RECV_ERROR:  // a reset, a broken TLS record, or headers without end
        return detail.isEmpty() ? QString("connection closed by the server") : detail;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return "connection closed by the server";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "certificate error: " + detail;
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed: " + detail;
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return m_reply->Url().scheme() == "https" ? QString("redirect from https to http refused")
                                                     : "unsupported address: " + detail;
    default:
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(m_reply->Result())) : detail;
    }
}

// While the body streams into the partial file: m_file becomes the name it would have been
// saved as, the name that could not be written.
void CDownloadManager::FailWriting()
{
    m_file = SaveFileName(m_reply->Url());
    Fail(CannotWrite(m_file, m_partFile->errorString()));
}

bool CDownloadManager::OpenPartialFile()
{
    // On Linux this file has no name at all until it is renamed (O_TMPFILE); elsewhere its
    // name is hidden and random. Either way it is never taken for a package or a final name.
    emit partialRestarted();
    m_partFile = std::make_unique<QTemporaryFile>(m_targetDir + ".vxdownload-XXXXXX.partial");
    m_contentHash.Restart();
    return m_partFile->open();
}

int CDownloadManager::PartialFileHandle() const
{
    return m_partFile && m_partFile->isOpen() ? m_partFile->handle() : -1;
}

// The partial file is kept, open and still nameless, only for a next attempt at the same URL
// into the same folder. Without a validator and a length a continuation could not be told from
// a changed file, so such a transfer is not kept.
void CDownloadManager::KeepPartialIfResumable(const QUrl &url)
{
    const qint64 kept = m_partStart + m_bytesWritten;
    if (!m_diedInTransfer || ResumeValidator().isEmpty() || kept <= 0 || kept > m_wholeLength
        || !m_partFile->flush()) {
        DiscardPartialFile();
        return;
    }
    m_keptUrl = url;
    m_keptDir = m_targetDir;
    m_partStart = kept;
}

bool CDownloadManager::ReuseKeptPartial(const QUrl &url)
{
    const bool same = m_partFile && !m_keptUrl.isEmpty() && url == m_keptUrl && m_targetDir == m_keptDir;
    if (!same)
        DiscardPartialFile();
    m_keptUrl.clear();
    return same;
}

void CDownloadManager::DiscardPartialFile()
{
    m_partFile.reset();  // removes the file unless it was committed
    m_partStart = 0;
    m_keptUrl.clear();
    m_wholeEtag.clear();
    m_wholeLastModified.clear();
    m_wholeDate.clear();
    m_wholeLength = -1;
}

void CDownloadManager::ExpectContent(qint64 size, const QByteArray &sha256, qint64 sizeLimit)
{
    m_expectedSize = size;
    m_expectedSha256 = sha256;
    m_sizeLimit = sizeLimit;
}

// The rest of a file never runs past the length the file had.
qint64 CDownloadManager::ContentLimit() const
{
    if (m_expectedSize >= 0)
        return m_expectedSize;
    if (m_resumedAt > 0)
        return m_sizeLimit >= 0 ? qMin(m_sizeLimit, m_wholeLength) : m_wholeLength;
    return m_sizeLimit;
}

// Fails the transfer when moreBytes after what the file already holds would pass the bound:
// data without end must not fill the disk.
bool CDownloadManager::WouldPassLimit(qint64 moreBytes)
{
    const qint64 limit = ContentLimit();
    const qint64 had = m_partStart + m_bytesWritten;
    if (limit < 0 || moreBytes <= limit - had)
        return false;
    Fail(m_expectedSize >= 0 ? QString("longer than the %1 bytes the server's manifest lists").arg(limit)
                             : QString("longer than %1 bytes").arg(limit));
    return true;
}

QString CDownloadManager::ContentMismatch() const
{
    const qint64 size = m_partStart + m_bytesWritten;
    if (m_expectedSize >= 0 && size != m_expectedSize)
        return QString("%1 bytes, not the %2 the server's manifest lists").arg(size).arg(m_expectedSize);
    if (!m_expectedSha256.isEmpty() && m_contentHash.HexDigest() != m_expectedSha256)
        return "its SHA-256 differs from the server's manifest";
    return QString();
}

bool CDownloadManager::CommitPartialFile()
{
    if (!m_partFile->flush() || !m_partFile->rename(m_file))
        return false;
    m_partFile->setAutoRemove(false);
    m_partFile->close();
    return true;
}
