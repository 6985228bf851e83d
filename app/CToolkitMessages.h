#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The toolkit's own warnings ("QStandardPaths: XDG_RUNTIME_DIR not set", on every run under
// sudo) belong in the run log, not on the terminal, where standard output and error carry the
// program's own texts only. Debug output and fatal messages go their usual way.
class CToolkitMessages
{
public:
    // From now on; call on the main thread.
    static void Install();
    // Writes what waited into the run log (once it is open).
    static void Flush();

private:
    static void Handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static QtMessageHandler s_previous;
};
