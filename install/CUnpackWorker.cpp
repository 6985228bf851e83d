#include "install/CUnpackWorker.h"

#include <QThread>

CUnpackWorker::~CUnpackWorker()
{
    if (!m_thread)
        return;
    m_thread->wait();  // the job writes into this object
    delete m_thread;
}

void CUnpackWorker::Start(const QString &archive, const Job &job)
{
    Q_ASSERT(!m_thread);
    m_archive = archive;
    m_error.clear();
    m_stop = false;
    m_thread = QThread::create([this, job]() { m_error = job(); });
    connect(m_thread, &QThread::finished, this, &CUnpackWorker::OnThreadFinished, Qt::QueuedConnection);
    m_thread->start();
}

bool CUnpackWorker::Running() const
{
    return m_thread != nullptr;
}

void CUnpackWorker::RequestStop()
{
    m_stop = true;
}

const std::atomic<bool> &CUnpackWorker::StopFlag() const
{
    return m_stop;
}

bool CUnpackWorker::Wait(int ms)
{
    return !m_thread || m_thread->wait(ms);
}

void CUnpackWorker::OnThreadFinished()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    emit finished(m_archive, m_error);
}
