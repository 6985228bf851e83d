#include "download/HttpRules.h"

#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
const int MaxRedirects = 5;
}  // namespace

QNetworkRequest FileRequest(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setTransferTimeout(transferTimeoutMs);
    // Set by hand, this also keeps Qt from asking for gzip and inflating it in memory.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

int HttpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// After a redirect Qt sometimes keeps the earlier response's length in front of the final one
// ("145, 1000"); the last value is the final one's. A negative length announces nothing.
qint64 AnnouncedLength(const QNetworkReply *reply)
{
    const QByteArray lengths = reply->rawHeader("Content-Length");
    bool isNumber = false;
    const qint64 length = lengths.split(',').last().trimmed().toLongLong(&isNumber);
    return isNumber && length >= 0 ? length : -1;
}

QDateTime HttpDate(const QByteArray &value)
{
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    date.setTimeSpec(Qt::UTC);
    return date;
}
