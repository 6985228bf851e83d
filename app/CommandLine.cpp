#include "app/CommandLine.h"

#include "branding/SharedState.h"

namespace {

// Options the toolkit takes out of the argument list itself, and whether each takes a value.
bool IsToolkitOption(QString word, bool *takesValue)
{
    static const QStringList withValue = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                          "-qwindowgeometry", "-geometry", "-qwindowicon", "-qwindowtitle",
                                          "-title", "-display", "-name", "-style", "-stylesheet", "-session"};
    static const QStringList flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-testability"};
    if (word.startsWith("--"))
        word.remove(0, 1);  // the toolkit reads two leading dashes as one
    *takesValue = withValue.contains(word);
    const QString name = word.section('=', 0, 0);
    return *takesValue || flags.contains(word) || withValue.contains(name) || name == "-qmljsdebugger";
}

bool IsPlatformOption(const QString &word)
{
    const QString option = word.startsWith("--") ? word.mid(1) : word;
    return option == "-platform" || option.startsWith("-platform=");
}

bool IsApplicationKey(const QString &word)
{
    for (const AppInfo &app : g_apps)
        if (app.key == word)
            return true;
    return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char **argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(argv[i]);
        bool takesValue = false;
        if (word == "--help" || word == "-h")
            line.help = true;
        else if (word == "--version")
            line.version = true;
        else if (IsToolkitOption(word, &takesValue)) {
            line.platformChosen = line.platformChosen || IsPlatformOption(word);
            i += takesValue ? 1 : 0;
        }
        else if (IsApplicationKey(word))
            line.apps << word;
        else if (line.error.isEmpty())
            line.error = QString("unknown argument '%1' (application keys are case-sensitive)").arg(word);
    }
    return line;
}
