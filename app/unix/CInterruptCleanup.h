#pragma once

#include <QObject>

class CSetupManager;
class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP end the installer through its own cleanup (the unattended run has
// no window to close): the transfer stops, a running unpack is stopped and waited for, the
// temporary and staging folders go, and the exit code is 128 plus the signal's number. The signal handler only writes to a pipe; the cleanup runs in the event loop
// (after a step that blocks it, such as a script, has ended).
class CInterruptCleanup : public QObject
{
    Q_OBJECT

public:
    explicit CInterruptCleanup(CSetupManager *manager);  // does not take ownership
    ~CInterruptCleanup() override;

private slots:
    void OnSignal();

private:
    static void Handler(int signal);

    CSetupManager *m_manager;
    QSocketNotifier *m_notifier;
    static int g_pipe[2];
};
