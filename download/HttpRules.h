#pragma once

#include <QDateTime>
#include <QNetworkRequest>

class QNetworkReply;
class QUrl;

// What the downloader and the size probe share about HTTP.

// A request for a file: safe redirects only (at most 5), no answer in a content encoding, and
// a transfer that receives nothing for transferTimeoutMs fails.
QNetworkRequest FileRequest(const QUrl &url, int transferTimeoutMs);
int HttpStatus(const QNetworkReply *reply);
// The announced length, or -1 without one.
qint64 AnnouncedLength(const QNetworkReply *reply);
// A date header's value in the one form a server may send ("Sun, 06 Nov 1994 08:49:37 GMT");
// invalid for anything else.
QDateTime HttpDate(const QByteArray &value);
