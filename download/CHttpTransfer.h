#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

#include <curl/curl.h>

class CCurlMulti;

// One HTTP request for a file (GET, or HEAD for its size) and its answer, run in a pool of
// connections. The rules every request of the program follows: safe redirects only (at most 5,
// never from https to http), no content encoding asked for, the system's proxy, certificates
// checked, and a request that receives nothing for the inactivity timeout fails.
//
// The body is handed to m_onBody piece by piece as it arrives, straight from the socket: nothing
// is buffered here, so a slow writer holds the transfer back. m_onHeaders and m_onBody run
// within libcurl and must neither wait for events nor process them; progressed() and
// finished() come from the event loop.
class CHttpTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Method { Get, Head };

    CHttpTransfer(CCurlMulti *pool, const QUrl &url, Method method, int inactivityTimeoutMs);
    ~CHttpTransfer() override;

    void AddRequestHeader(const QByteArray &name, const QByteArray &value);
    void Start();
    // Ends the transfer; finished() follows from the event loop. Nothing more is handed on.
    void Abort();

    // Called when the headers of an answer are in, before its body (a redirect's as well);
    // false ends the transfer.
    std::function<bool()> m_onHeaders;
    // Called for each piece of the body; false ends the transfer.
    std::function<bool(const char *data, qint64 size)> m_onBody;

    QUrl Url() const { return m_url; }  // as requested, before any redirect
    // The status of the last answer, 0 before one.
    int Status() const;
    // The proxy's answer to a tunnel request (https through a proxy), 0 without one.
    int ProxyStatus() const;
    // A header of the last answer; several of one name are joined by ", ".
    QByteArray RawHeader(const QByteArray &name) const;
    // The last answer's Content-Length, -1 without a valid one.
    qint64 AnnouncedLength() const;

    // How it ended: CURLE_OK for a transfer that ran to its end, whatever the status.
    CURLcode Result() const { return m_result; }
    bool TimedOut() const { return m_timedOut; }
    // libcurl's own words on the failure.
    QString ErrorDetail() const { return QString::fromUtf8(m_errorBuffer).trimmed(); }
    // The connection was refused (nothing listens there).
    bool ConnectionRefused() const;
    // Whether the request went through a proxy, and that proxy's user name if it gave one.
    bool ThroughProxy() const { return !m_proxy.isEmpty(); }
    bool ProxyUserGiven() const { return m_proxyUserGiven; }

signals:
    // More of the body has arrived since the last report (at most ten reports a second, and one
    // before finished()).
    void progressed();
    void finished();

private:
    friend class CCurlMulti;
    CURL *Handle() const { return m_easy; }
    void ReportProgress(bool evenSoon = false);
    void Finish(CURLcode result);

    static size_t OnHeaderLine(char *data, size_t size, size_t count, void *transfer);
    static size_t OnBodyPiece(char *data, size_t size, size_t count, void *transfer);
    void HeaderLine(const QByteArray &line);
    void ChooseProxy();
    void Configure(Method method, int inactivityTimeoutMs);
    void TimeOut();

    CCurlMulti *m_pool;
    CURL *m_easy;
    QUrl m_url;
    QByteArray m_urlText;
    QByteArray m_proxy;
    QByteArray m_proxyUser;
    QByteArray m_proxyPassword;
    QByteArray m_caFile;
    bool m_proxyUserGiven = false;
    curl_slist *m_requestHeaders = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QList<QPair<QByteArray, QByteArray>> m_headers;  // of the answer being read; names in lower case
    QTimer m_idle;
    QElapsedTimer m_sinceData;  // since anything of the answer arrived
    int m_idleLimitMs = 0;
    bool m_progressPending = false;
    QElapsedTimer m_sinceReport;
    bool m_headersEnded = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_aborted = false;
    bool m_timedOut = false;
    CURLcode m_result = CURLE_OK;
};
