/*
 * Each job gets a thread and an entry in m_runs, which holds its slot until the queued
 * OnThreadFinished removes it. A job that has ended therefore still counts as running until this
 * object's event loop handles that call. The list has no lock, so its users share one thread.
 */
#include "install/CUnpackWorker.h"

#include <QDeadlineTimer>
#include <QThread>

CUnpackWorker::~CUnpackWorker()
{
    for (Run &run : m_runs) {
        run.thread->wait();  // the job writes into this object
        delete run.thread;
    }
}

void CUnpackWorker::SetSlotCount(int count)
{
    m_slotCount = qMax(1, count);
}

int CUnpackWorker::SlotCount() const
{
    return m_slotCount;
}

bool CUnpackWorker::SlotFree() const
{
    return int(m_runs.size()) < m_slotCount;
}

void CUnpackWorker::Start(int item, const QString &archive, const Job &job)
{
    Q_ASSERT(SlotFree());
    // The flag is shared: clearing it while older jobs run would cancel their stop.
    if (m_runs.empty())
        m_stop = false;  // a stop asked for earlier ended every job it was meant for
    m_runs.push_back(Run {nullptr, item, archive, QString()});
    Run &run = m_runs.back();
    run.thread = QThread::create([&run, job]() { run.error = job(); });
    QThread *thread = run.thread;
    connect(thread, &QThread::finished, this, [this, thread]() { OnThreadFinished(thread); }, Qt::QueuedConnection);
    thread->start();
}

bool CUnpackWorker::Running() const
{
    return !m_runs.empty();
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
    // One deadline covers all jobs: of 1000 ms, a first job taking 700 leaves 300.
    const QDeadlineTimer deadline(ms);
    for (Run &run : m_runs)
        if (!run.thread->wait(deadline))
            return false;
    return true;
}

void CUnpackWorker::OnThreadFinished(QThread *thread)
{
    for (auto run = m_runs.begin(); run != m_runs.end(); ++run) {
        if (run->thread != thread)
            continue;
        thread->wait();
        delete thread;
        const int item = run->item;
        const QString archive = run->archive;
        const QString error = run->error;
        // Erased before the signal, so a directly connected slot finds the slot free and may call
        // Start.
        m_runs.erase(run);
        emit finished(item, archive, error);
        return;
    }
}
