#include "download/CSizeProbe.h"

#include "download/CHttpTransfer.h"

namespace {
// A size is a nicety: a server slow to tell it must not hold anything up for long.
const int ProbeTimeoutMs = 5000;
}  // namespace

CSizeProbe::CSizeProbe(CCurlMulti *connections)
    : m_connections(connections)
{
}

CSizeProbe::~CSizeProbe()
{
    Abort();
}

void CSizeProbe::Start(const QStringList &urls)
{
    Abort();
    m_urls = urls;
    m_next = 0;
    AskNext();
}

void CSizeProbe::Abort()
{
    m_urls.clear();
    CHttpTransfer *transfer = m_transfer;
    m_transfer = nullptr;
    if (!transfer)
        return;
    transfer->disconnect(this);
    transfer->Abort();
    transfer->deleteLater();
}

void CSizeProbe::AskNext()
{
    if (m_next >= m_urls.size())
        return;
    m_transfer = new CHttpTransfer(m_connections, QUrl(m_urls[m_next], QUrl::TolerantMode), CHttpTransfer::Method::Head,
                                   ProbeTimeoutMs);
    connect(m_transfer, &CHttpTransfer::finished, this, &CSizeProbe::OnFinished);
    m_transfer->Start();
}

void CSizeProbe::OnFinished()
{
    CHttpTransfer *transfer = m_transfer;
    m_transfer = nullptr;
    transfer->deleteLater();
    const int item = m_next++;
    const qint64 length = transfer->AnnouncedLength();
    if (transfer->Result() == CURLE_OK && transfer->Status() == 200 && length >= 0)
        emit sizeKnown(item, length);
    AskNext();
}
