#include "app/CToolkitMessages.h"

#include "install/CRunLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <thread>

namespace {
// Messages wait here until the run log is open, or until the main thread writes them: the log
// is the main thread's alone.
QMutex g_pendingLock;
QStringList g_pending;
std::thread::id g_mainThread;
}  // namespace

QtMessageHandler CToolkitMessages::s_previous = nullptr;

void CToolkitMessages::Install()
{
    g_mainThread = std::this_thread::get_id();
    s_previous = qInstallMessageHandler(&CToolkitMessages::Handle);
}

void CToolkitMessages::Flush()
{
    if (std::this_thread::get_id() != g_mainThread || !g_runLog.IsOpen())
        return;
    QStringList pending;
    {
        QMutexLocker locker(&g_pendingLock);
        pending.swap(g_pending);
    }
    for (const QString &text : pending)
        g_runLog.Write("Toolkit: " + text);
}

void CToolkitMessages::Handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg || type == QtFatalMsg) {
        s_previous(type, context, text);
        return;
    }
    {
        QMutexLocker locker(&g_pendingLock);
        g_pending << text;
    }
    Flush();
}
