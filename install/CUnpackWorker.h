#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <list>

class QThread;

// Runs unpack jobs on threads of their own, at most SlotCount() at once, so that downloads go
// on while archives are unpacked. A job must touch nothing the GUI thread uses; its result (an
// error text, empty on success) comes back through finished() on the thread that started it,
// in the order the jobs end. Which job may start when, and in what order the results are used,
// is the caller's business.
class CUnpackWorker : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<QString()>;

    CUnpackWorker() = default;
    ~CUnpackWorker() override;

    void SetSlotCount(int count);
    int SlotCount() const;
    bool SlotFree() const;
    // Starts the job at once; a slot must be free. `item` comes back with the result.
    void Start(int item, const QString &archive, const Job &job);
    // Some job runs.
    bool Running() const;
    // A stop asked for from this thread; a job that watches StopFlag() ends early (with an error).
    void RequestStop();
    const std::atomic<bool> &StopFlag() const;
    // Waits at most ms for the running jobs to end; true when none runs any more.
    bool Wait(int ms);

signals:
    void finished(int item, QString archive, QString error);

private:
    struct Run
    {
        QThread *thread = nullptr;
        int item = -1;
        QString archive;
        QString error;  // written by the job's thread, read once it has ended
    };

    void OnThreadFinished(QThread *thread);

    std::list<Run> m_runs;  // a list: a running job writes into its element, which must not move
    int m_slotCount = 1;
    std::atomic<bool> m_stop {false};
};
