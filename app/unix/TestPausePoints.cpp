#include "app/unix/TestPausePoints.h"

#include "install/PausePoint.h"

#include <QByteArray>
#include <QDateTime>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
QByteArray g_chosenPoint;
std::atomic<bool> g_paused {false};
std::FILE *g_trace = nullptr;

void PauseAtChosenPoint(const QString &point)
{
    if (g_trace) {
        // One call per line: stdio locks the stream, so lines of two threads do not mix.
        std::fprintf(g_trace, "%lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                     point.toUtf8().constData());
        std::fflush(g_trace);
    }
    if (point.toUtf8() != g_chosenPoint || g_paused.exchange(true))
        return;
    std::fprintf(stderr, "paused at %s\n", g_chosenPoint.constData());
    std::fflush(stderr);
    std::raise(SIGSTOP);
}
}  // namespace

void InstallTestPausePoints()
{
    g_chosenPoint = qgetenv("VXSETUP_TEST_PAUSE");
    const QByteArray trace = qgetenv("VXSETUP_TEST_TRACE");
    if (!trace.isEmpty())
        g_trace = std::fopen(trace.constData(), "a");
    if (!g_chosenPoint.isEmpty() || g_trace)
        g_pausePointHook = &PauseAtChosenPoint;
}
