#include "app/unix/CInterruptCleanup.h"

#include "app/RunRecords.h"
#include "install/CSetupManager.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int CInterruptCleanup::g_pipe[2] = {-1, -1};

namespace {
const int Signals[] = {SIGINT, SIGTERM, SIGHUP};
// An unpack stops at its next MiB; a disk that hangs must not keep the installer alive for ever.
const int UnpackStopWaitMs = 30000;
}

CInterruptCleanup::CInterruptCleanup(CSetupManager *manager) : m_manager(manager), m_notifier(nullptr)
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Cannot watch for interruptions");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CInterruptCleanup::OnSignal);
    struct sigaction action = {};
    action.sa_handler = &CInterruptCleanup::Handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        sigaction(signal, &action, nullptr);
}

CInterruptCleanup::~CInterruptCleanup()
{
    for (const int signal : Signals)
        std::signal(signal, SIG_DFL);
}

void CInterruptCleanup::Handler(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &number, 1);
}

void CInterruptCleanup::OnSignal()
{
    unsigned char number = 0;
    if (read(g_pipe[0], &number, 1) != 1)
        return;
    std::fprintf(stderr, "Interrupted by signal %d: cleaning up\n", number);
    m_manager->m_downloader.disconnect(m_manager);  // a cancel must not start the closing steps
    m_manager->m_downloader.downloadCanceled();
    // The unpack writes into the staging folder: it stops first, then the folders go.
    if (!m_manager->StopUnpacking(UnpackStopWaitMs))
        std::fprintf(stderr, "The unpack did not stop in time; its staging folder may stay until the next run\n");
    m_manager->RemoveTempDir();
    FinishRunRecords(*m_manager, 128 + number);  // the log and the report say how the run ended
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(128 + number);
}
