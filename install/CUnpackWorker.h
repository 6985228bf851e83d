#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

// Runs one unpack at a time on a thread of its own, so that the next download goes on while an
// archive is unpacked. The job must touch nothing the GUI thread uses; its result (an error
// text, empty on success) comes back through finished() on the thread that started it.
class CUnpackWorker : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<QString()>;

    CUnpackWorker() = default;
    ~CUnpackWorker() override;

    void Start(const QString &archive, const Job &job);
    bool Running() const;
    // A stop asked for from this thread; a job that watches StopFlag() ends early (with an error).
    void RequestStop();
    const std::atomic<bool> &StopFlag() const;
    // Waits at most ms for a running job to end; true when none runs any more.
    bool Wait(int ms);

signals:
    void finished(QString archive, QString error);

private slots:
    void OnThreadFinished();

private:
    QThread *m_thread = nullptr;
    QString m_archive;
    QString m_error;  // written by the job's thread, read once it has ended
    std::atomic<bool> m_stop {false};
};
