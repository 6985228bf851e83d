#pragma once

#include <QString>

// Moments at which a test build of the program stops itself, so that a test can kill it at a
// known step (a download, an unpack, a merge, the post-install script). The program as shipped
// never sets the hook, and then the calls do nothing.
using PausePointHook = void (*)(const QString &point);
extern PausePointHook g_pausePointHook;

void PausePoint(const QString &point);
