#include "download/CHttpTransfer.h"

#include "download/CCurlMulti.h"
#include "download/CSystemProxyFactory.h"

#include <QNetworkProxy>

#include <cerrno>

namespace {
const int MaxRedirects = 5;
// libcurl reads the socket in pieces of this size and hands each on at once.
const long ReadPieceSize = 512 * 1024;
// The inactivity timeout is checked this many times per its length.
const int IdleChecksPerTimeout = 8;
// Progress is reported at most this often: a report may repaint a window.
const int ProgressIntervalMs = 100;

QByteArray ProxyAddress(const QNetworkProxy &proxy)
{
    const QByteArray scheme = proxy.type() == QNetworkProxy::Socks5Proxy
                                  ? ((proxy.capabilities() & QNetworkProxy::HostNameLookupCapability) ? "socks5h" : "socks5")
                                  : "http";
    const QString host = proxy.hostName().contains(':') ? "[" + proxy.hostName() + "]" : proxy.hostName();
    return scheme + "://" + host.toUtf8() + ":" + QByteArray::number(proxy.port());
}
}  // namespace

CHttpTransfer::CHttpTransfer(CCurlMulti *pool, const QUrl &url, Method method, int inactivityTimeoutMs)
    : QObject(pool),
      m_pool(pool),
      m_easy(curl_easy_init()),
      m_url(url),
      m_urlText(url.toEncoded()),
      m_caFile(pool->m_caFile.toLocal8Bit())
{
    ChooseProxy();
    Configure(method, inactivityTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &CHttpTransfer::TimeOut);
}

CHttpTransfer::~CHttpTransfer()
{
    if (m_started && !m_ended)
        m_pool->Forget(this);
    curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_requestHeaders);
}

void CHttpTransfer::ChooseProxy()
{
    const QNetworkProxy proxy = CSystemProxyFactory::ProxyFor(m_url);
    if (proxy.type() == QNetworkProxy::NoProxy)
        return;
    m_proxy = ProxyAddress(proxy);
    m_proxyUser = proxy.user().toUtf8();
    m_proxyPassword = proxy.password().toUtf8();
    m_proxyUserGiven = !proxy.user().isEmpty();
}

void CHttpTransfer::Configure(Method method, int inactivityTimeoutMs)
{
    curl_easy_setopt(m_easy, CURLOPT_URL, m_urlText.constData());
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // An abort does not wait for a name lookup that hangs.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "vxsetup/" VXSETUP_VERSION);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, long(MaxRedirects));
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, m_url.scheme() == "https" ? "https" : "http,https");
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, ReadPieceSize);
    curl_easy_setopt(m_easy, CURLOPT_NOBODY, method == Method::Head ? 1L : 0L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeaderLine);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBodyPiece);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    // The proxy is the program's choice alone: an empty one, and an empty exception list, keep
    // libcurl from reading the environment on its own.
    curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxy.constData());
    curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (m_proxyUserGiven) {
        curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
        curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
        curl_easy_setopt(m_easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }
    if (m_caFile.isEmpty()) {
        // The system's certificate store on Windows; elsewhere libcurl uses the system's anyway.
        curl_easy_setopt(m_easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
    } else {
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_caFile.constData());
        curl_easy_setopt(m_easy, CURLOPT_CAPATH, nullptr);
    }
    // Set by hand: a server must send the file as it is, never compressed.
    AddRequestHeader("Accept-Encoding", "identity");
    m_idle.setInterval(qMax(1, inactivityTimeoutMs / IdleChecksPerTimeout));
    m_idleLimitMs = inactivityTimeoutMs;
}

void CHttpTransfer::AddRequestHeader(const QByteArray &name, const QByteArray &value)
{
    m_requestHeaders = curl_slist_append(m_requestHeaders, (name + ": " + value).constData());
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_requestHeaders);
}

void CHttpTransfer::Start()
{
    m_started = true;
    m_sinceData.start();
    m_idle.start();
    m_pool->Add(this);
}

void CHttpTransfer::Abort()
{
    if (!m_started || m_ended || m_aborted)
        return;
    m_aborted = true;
    m_pool->Abort(this);
}

void CHttpTransfer::TimeOut()
{
    if (m_sinceData.elapsed() < m_idleLimitMs)
        return;
    m_timedOut = true;
    Abort();
}

int CHttpTransfer::Status() const
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return int(status);
}

int CHttpTransfer::ProxyStatus() const
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &status);
    return int(status);
}

QByteArray CHttpTransfer::RawHeader(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    QByteArray value;
    for (const auto &header : m_headers)
        if (header.first == wanted)
            value += (value.isEmpty() ? "" : ", ") + header.second;
    return value;
}

qint64 CHttpTransfer::AnnouncedLength() const
{
    bool isNumber = false;
    const qint64 length = RawHeader("Content-Length").trimmed().toLongLong(&isNumber);
    return isNumber && length >= 0 ? length : -1;
}

// Refused connections, in the system's numbering: errno, or Winsock's WSAECONNREFUSED.
bool CHttpTransfer::ConnectionRefused() const
{
    long error = 0;
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &error);
    return error == ECONNREFUSED || error == 10061;
}

size_t CHttpTransfer::OnHeaderLine(char *data, size_t size, size_t count, void *transfer)
{
    CHttpTransfer *self = static_cast<CHttpTransfer *>(transfer);
    const size_t bytes = size * count;
    if (self->m_aborted)
        return 0;
    self->m_sinceData.start();
    self->HeaderLine(QByteArray(data, int(bytes)));
    return self->m_aborted ? 0 : bytes;
}

// Each answer starts with its status line and ends with an empty line; an interim answer
// (1xx, but for a switch of protocols, which nothing here asks for) is followed by the real one.
// Lines after the empty one are a chunked body's trailers, no headers of the answer.
void CHttpTransfer::HeaderLine(const QByteArray &line)
{
    if (line.startsWith("HTTP/")) {
        m_headers.clear();
        m_headersEnded = false;
        return;
    }
    if (m_headersEnded)
        return;
    if (line == "\r\n" || line == "\n") {
        m_headersEnded = true;
        const int status = Status();
        const bool interim = status >= 100 && status < 200 && status != 101;
        if (!interim && m_onHeaders && !m_onHeaders())
            Abort();
        return;
    }
    const QByteArray text = line.trimmed();
    const int colon = text.indexOf(':');
    if (colon > 0)
        m_headers.append({text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed()});
}

size_t CHttpTransfer::OnBodyPiece(char *data, size_t size, size_t count, void *transfer)
{
    CHttpTransfer *self = static_cast<CHttpTransfer *>(transfer);
    const size_t bytes = size * count;
    if (self->m_aborted)
        return CURL_WRITEFUNC_ERROR;
    self->m_sinceData.start();
    self->m_progressPending = true;
    if (self->m_onBody && !self->m_onBody(data, qint64(bytes)))
        self->Abort();
    return self->m_aborted ? CURL_WRITEFUNC_ERROR : bytes;
}

void CHttpTransfer::ReportProgress(bool evenSoon)
{
    if (!m_progressPending || (!evenSoon && m_sinceReport.isValid() && m_sinceReport.elapsed() < ProgressIntervalMs))
        return;
    m_progressPending = false;
    m_sinceReport.start();
    emit progressed();
}

void CHttpTransfer::Finish(CURLcode result)
{
    if (m_ended)
        return;
    m_ended = true;
    m_idle.stop();
    m_result = m_aborted ? CURLE_ABORTED_BY_CALLBACK : result;
    ReportProgress(true);
    emit finished();
}
