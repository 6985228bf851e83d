#include "app/unix/TestPausePoints.h"

#include "install/PausePoint.h"

#include <QByteArray>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
QByteArray g_chosenPoint;
std::atomic<bool> g_paused {false};

void PauseAtChosenPoint(const QString &point)
{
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
    if (!g_chosenPoint.isEmpty())
        g_pausePointHook = &PauseAtChosenPoint;
}
