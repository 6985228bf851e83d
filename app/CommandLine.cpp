#include "app/CommandLine.h"

#include "branding/SharedState.h"

#include <QUrl>
#include <QVector>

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

// Letters inserted, removed, changed or two neighbours swapped (optimal string alignment).
int EditDistance(const QString &a, const QString &b)
{
    QVector<QVector<int>> d(a.size() + 1, QVector<int>(b.size() + 1));
    for (int i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (int j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        for (int j = 1; j <= b.size(); ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = qMin(qMin(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + change);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = qMin(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

QString UnknownWordError(const QString &word)
{
    const QString key = ClosestApplicationKey(word);
    QString error = QString("unknown argument '%1'").arg(word);
    if (key.compare(word, Qt::CaseInsensitive) == 0 && !key.isEmpty())
        error += QString(": application keys are case-sensitive; did you mean %1?").arg(key);
    else if (!key.isEmpty())
        error += QString("; did you mean %1?").arg(key);
    return error;
}

// Our options: one row each. A switch sets its flag; an option with a value takes the next
// word, or what follows "=" ("--log=FILE").
struct OptionRow
{
    const char *name;
    const char *valueName;  // in the usage ("FILE"); nullptr: a switch
    const char *valueKind;  // in the error when the value is missing ("a file name")
    bool CommandLine::*flag;
    QString CommandLine::*value;
    const char *help;  // nullptr: not listed in the usage (another spelling)
};

const OptionRow Options[] = {
    {"--server", "URL", "a URL", nullptr, &CommandLine::serverUrl,
     "base URL of the file server (instead of VXSETUP_SERVER_URL)"},
    {"--log", "FILE", "a file name", nullptr, &CommandLine::logFile,
     "write the run log to FILE (else <brand>.log in the system's log folder)"},
    {"--report", "FILE", "a file name", nullptr, &CommandLine::reportFile,
     "write a JSON report of the run to FILE when it ends"},
    {"--driver-timeout", "SECONDS", "a number of seconds", nullptr, &CommandLine::driverTimeout,
     "stop a driver installer of an unattended run that has not ended after SECONDS (default 900)"},
    {"--uninstall", nullptr, nullptr, &CommandLine::uninstall, nullptr,
     "remove the whole installation (see above)"},
    {"--quiet", nullptr, nullptr, &CommandLine::quiet, nullptr, "no window at all (with --uninstall)"},
    {"--verify", nullptr, nullptr, &CommandLine::verify, nullptr,
     "check every installed file against the receipts, change nothing (exit 0: all match, 4: not)"},
    {"--repair", nullptr, nullptr, &CommandLine::repair, nullptr,
     "fetch and replace only the installed packages whose files changed"},
    {"--help", nullptr, nullptr, &CommandLine::help, nullptr, "show this text and end"},
    {"-h", nullptr, nullptr, &CommandLine::help, nullptr, nullptr},
    {"--version", nullptr, nullptr, &CommandLine::version, nullptr, "show the version and end"},
};

const OptionRow *FindOption(const QString &name)
{
    for (const OptionRow &row : Options)
        if (name == row.name)
            return &row;
    return nullptr;
}

void Fault(CommandLine *line, const QString &error)
{
    if (line->error.isEmpty())
        line->error = error;
}

// True when word is one of our options; its value may be the next word (i moves past it). The
// next word is not taken when it is an option of ours itself: "--log --quiet" lacks its file.
bool TakeOption(const QString &word, int argc, char **argv, int *i, CommandLine *line)
{
    const int equals = word.indexOf('=');
    const OptionRow *row = FindOption(equals < 0 ? word : word.left(equals));
    if (!row || (equals >= 0 && !row->value))
        return false;
    if (!row->value) {
        line->*row->flag = true;
        return true;
    }
    QString value;
    if (equals >= 0)
        value = word.mid(equals + 1);
    else if (*i + 1 < argc && !FindOption(QString::fromLocal8Bit(argv[*i + 1]).section('=', 0, 0)))
        value = QString::fromLocal8Bit(argv[++*i]);
    if (value.isEmpty())
        Fault(line, QString("%1 needs %2").arg(row->name, row->valueKind));
    line->*row->value = value;
    return true;
}

// The server's address as the program uses it: http or https, ending with "/".
QString ServerUrlError(QString *url)
{
    const QUrl parsed(*url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty())
        return QString("--server needs an http:// or https:// URL, not '%1'").arg(*url);
    if (!url->endsWith('/'))
        *url += '/';
    return QString();
}

// Rules between the words, once all are read.
QString CombinationError(CommandLine *line)
{
    if (!line->serverUrl.isEmpty()) {
        const QString error = ServerUrlError(&line->serverUrl);
        if (!error.isEmpty())
            return error;
    }
    if (!line->driverTimeout.isEmpty()) {
        bool number = false;
        line->driverTimeoutSeconds = line->driverTimeout.toInt(&number);
        if (!number || line->driverTimeoutSeconds <= 0)
            return QString("--driver-timeout needs a number of seconds above 0, not '%1'").arg(line->driverTimeout);
    }
    if (line->uninstall && !line->apps.isEmpty())
        return QString("--uninstall removes the whole installation and takes no application keys (given: %1)")
            .arg(line->apps.join(' '));
    const int runs = int(line->uninstall) + int(line->verify) + int(line->repair) + int(!line->apps.isEmpty());
    if ((line->verify || line->repair) && runs > 1)
        return QString("%1 goes alone: it takes no application keys, --uninstall, --verify or --repair besides")
            .arg(line->verify ? "--verify" : "--repair");
    if (line->quiet && !line->uninstall && !line->repair && line->apps.isEmpty())
        return "--quiet goes with --uninstall, --repair or application keys: without them the installer opens its window";
    return QString();
}

}  // namespace

QString ClosestApplicationKey(const QString &word)
{
    QString best;
    int bestDistance = 3;  // more than two letters away is another word
    for (const AppInfo &app : g_apps) {
        const int distance = EditDistance(word.toLower(), app.key.toLower());
        // A short word that far from every key says nothing.
        if (distance < bestDistance && distance < qMax(2, app.key.size() / 2)) {
            best = app.key;
            bestDistance = distance;
        }
    }
    return best;
}

CommandLine ParseCommandLine(int argc, char **argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(argv[i]);
        bool takesValue = false;
        if (TakeOption(word, argc, argv, &i, &line))
            continue;
        if (IsToolkitOption(word, &takesValue)) {
            line.platformChosen = line.platformChosen || IsPlatformOption(word);
            i += takesValue ? 1 : 0;
        } else if (IsApplicationKey(word)) {
            line.apps << word;
        } else {
            Fault(&line, UnknownWordError(word));
        }
    }
    Fault(&line, CombinationError(&line));
    return line;
}

QString OptionsUsage()
{
    QString text;
    for (const OptionRow &row : Options) {
        if (!row.help)
            continue;
        const QString option = row.valueName ? QString("%1 %2").arg(row.name, row.valueName) : QString(row.name);
        text += QString("  %1  %2\n").arg(option, -15).arg(row.help);
    }
    return text;
}
