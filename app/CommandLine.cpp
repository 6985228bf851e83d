#include "app/CommandLine.h"

#include "branding/SharedState.h"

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

// "--log FILE" or "--log=FILE"; true when word is the option (value taken from the next word).
bool TakeFileOption(const QString &option, const QString &word, int argc, char **argv, int *i, QString *value,
                    QString *error)
{
    if (word.startsWith(option + "=")) {
        *value = word.mid(option.size() + 1);
    } else if (word == option) {
        if (*i + 1 < argc)
            *value = QString::fromLocal8Bit(argv[++*i]);
    } else {
        return false;
    }
    if (value->isEmpty() && error->isEmpty())
        *error = QString("%1 needs a file name").arg(option);
    return true;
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
        if (word == "--help" || word == "-h")
            line.help = true;
        else if (word == "--version")
            line.version = true;
        else if (TakeFileOption("--log", word, argc, argv, &i, &line.logFile, &line.error)
                 || TakeFileOption("--report", word, argc, argv, &i, &line.reportFile, &line.error))
            continue;
        else if (IsToolkitOption(word, &takesValue)) {
            line.platformChosen = line.platformChosen || IsPlatformOption(word);
            i += takesValue ? 1 : 0;
        }
        else if (IsApplicationKey(word))
            line.apps << word;
        else if (line.error.isEmpty())
            line.error = UnknownWordError(word);
    }
    return line;
}
