#pragma once

#include <QString>

// A desktop alias made by the Finder (through osascript), under the name given, so that the
// uninstallation finds it by that name. osascript waits for the Finder, which waits for the
// user's consent (System Settings › Privacy & Security › Automation); with nobody to answer, it
// would wait for minutes: each call has a time limit.
class CFinderAlias
{
public:
    enum Outcome { Made, NotAllowed, NoAnswer, Failed };

    // VXSETUP_OSASCRIPT_TIMEOUT_MS, when set to a positive number (tests set it small);
    // otherwise 30 seconds.
    static int TimeLimitMs();
    // Whether this user is logged in to the desktop (a login session, where the Finder runs),
    // as launchctl knows it. Where there is no launchctl (not a Mac) it is taken as yes.
    static bool LoginSession();
    // The AppleScript that makes the alias named name on the desktop for target.
    static QString Script(const QString &target, const QString &name);

    // Asks the Finder; the result, with what osascript printed in m_output and, when it
    // failed, its complaint in m_complaint.
    Outcome Make(const QString &target, const QString &name);

    QString m_output;
    QString m_complaint;
};
