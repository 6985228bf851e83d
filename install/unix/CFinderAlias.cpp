#include "install/unix/CFinderAlias.h"

#include <QProcess>

#include <unistd.h>

namespace {
const int DefaultTimeLimitMs = 30000;

// A value inside an AppleScript string literal.
QString AppleScriptString(QString value)
{
    return "\"" + value.replace('\\', "\\\\").replace('"', "\\\"") + "\"";
}

// Ends a process that outlived its time limit; false when it had to be ended.
bool FinishedInTime(QProcess &process, int limitMs)
{
    if (process.waitForFinished(limitMs))
        return true;
    process.kill();
    process.waitForFinished(-1);
    return false;
}
}  // namespace

int CFinderAlias::TimeLimitMs()
{
    bool number = false;
    const int limit = qEnvironmentVariable("VXSETUP_OSASCRIPT_TIMEOUT_MS").toInt(&number);
    return number && limit > 0 ? limit : DefaultTimeLimitMs;
}

bool CFinderAlias::LoginSession()
{
    QProcess launchctl;
    launchctl.setProcessChannelMode(QProcess::MergedChannels);
    launchctl.setStandardInputFile(QProcess::nullDevice());
    launchctl.start("launchctl", {"print", "gui/" + QString::number(getuid())});
    if (!launchctl.waitForStarted(-1))
        return true;
    if (!FinishedInTime(launchctl, TimeLimitMs()))
        return true;  // undecided: osascript's own time limit follows
    return launchctl.exitStatus() == QProcess::NormalExit && launchctl.exitCode() == 0;
}

QString CFinderAlias::Script(const QString &target, const QString &name)
{
    return "tell application \"Finder\"\n"
           "make new alias file at desktop to (POSIX file " + AppleScriptString(target) + ") with properties {name:"
           + AppleScriptString(name) + "}\n"
           "end tell\n";
}

// -1743: this program may not send Apple events to the Finder; -1712: the event timed out,
// waiting for the consent nobody gave.
CFinderAlias::Outcome CFinderAlias::Make(const QString &target, const QString &name)
{
    QProcess osascript;
    osascript.start("osascript", QStringList());
    if (!osascript.waitForStarted(-1)) {
        m_complaint = "osascript cannot be started";
        return Failed;
    }
    osascript.write(Script(target, name).toUtf8());
    osascript.closeWriteChannel();
    const bool inTime = FinishedInTime(osascript, TimeLimitMs());
    m_output = QString::fromUtf8(osascript.readAllStandardOutput()).trimmed();
    m_complaint = QString::fromUtf8(osascript.readAllStandardError()).trimmed();
    if (!inTime)
        return NoAnswer;
    if (osascript.exitStatus() == QProcess::NormalExit && osascript.exitCode() == 0)
        return Made;
    if (m_complaint.contains("(-1743)") || m_complaint.contains("(-1712)"))
        return NotAllowed;
    return Failed;
}
