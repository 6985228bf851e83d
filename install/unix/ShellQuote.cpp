#include "install/unix/ShellQuote.h"

QString ShellQuote(const QString &value)
{
    QString quoted = "\"";
    for (const QChar ch : value) {
        if (ch == '\\' || ch == '"' || ch == '$' || ch == '`')
            quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}
