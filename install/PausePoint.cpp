#include "install/PausePoint.h"

PausePointHook g_pausePointHook = nullptr;

void PausePoint(const QString &point)
{
    if (g_pausePointHook)
        g_pausePointHook(point);
}
