#pragma once

#include <QObject>
#include <QStringList>

class CCurlMulti;
class CHttpTransfer;

// Asks the server ahead of a run how large each item is: HEAD requests one at a time, on the
// download's own connections, so that a server limiting each client's connections
// still lets the download through. Items whose size the server does not tell are simply not
// reported.
class CSizeProbe : public QObject
{
    Q_OBJECT

public:
    explicit CSizeProbe(CCurlMulti *connections);  // not owned; must outlive the probe
    ~CSizeProbe() override;

    void Start(const QStringList &urls);
    void Abort();  // the answer outstanding is dropped, and no more are asked for

signals:
    void sizeKnown(int item, qint64 bytes);

private:
    void AskNext();
    void OnFinished();

    CCurlMulti *m_connections;
    QStringList m_urls;
    int m_next = 0;
    CHttpTransfer *m_transfer = nullptr;
};
