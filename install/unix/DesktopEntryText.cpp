/*
 * Turns names and paths into text for a menu entry in two layers: an Exec argument is first quoted
 * as a command-line word, then goes through the same string escaping as plain values.
 */
#include "install/unix/DesktopEntryText.h"

QString DesktopStringValue(const QString &value)
{
    QString escaped;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default:
            if (ch.category() != QChar::Other_Control)
                escaped += ch;
        }
    }
    // A leading space would be taken as part of the separator.
    if (escaped.startsWith(' '))
        escaped.replace(0, 1, "\\s");
    return escaped;
}

bool DesktopStringDrops(const QString &value)
{
    // The three control characters let through here are the ones DesktopStringValue escapes, so
    // both lists must change together.
    for (const QChar ch : value)
        if (ch.category() == QChar::Other_Control && ch != '\n' && ch != '\t' && ch != '\r')
            return true;
    return false;
}

QString DesktopExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar ch : argument)
        needsQuotes = needsQuotes || reserved.contains(ch);
    QString arg = argument;
    arg.replace('%', "%%");
    if (needsQuotes) {
        QString quoted = "\"";
        for (const QChar ch : arg) {
            if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
                quoted += '\\';
            quoted += ch;
        }
        arg = quoted + "\"";
    }
    // Escaping must come after quoting, so that the backslashes added above are doubled too: a$b
    // becomes "a\$b" and then "a\\$b".
    return DesktopStringValue(arg);
}
