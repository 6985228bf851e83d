#pragma once

#include <QFile>
#include <QString>

// What a run did, kept for whoever looks later: a log file with a timed line for each event
// (each item with its URL, size, result and reason, each administrator step and its result, the
// closing text); the JSON report for scripts (CRunReport) is written through it. The log grows
// by appending; a file that reaches MaxBytes moves to FILE.1 (FILE.1 to FILE.2 and so on), so at
// most Kept files remain.
// Nothing secret is ever handed to it: passwords stay in the password dialog and sudo's input.
class CRunLog
{
public:
    static const qint64 MaxBytes = 1024 * 1024;
    static const int Kept = 5;

    // Empty when the log is open at path; otherwise why not (the run goes on without a log).
    // In the program's own log folder (ownFolder) the folder is made when missing and must be
    // this user's alone; a file named by the user may lie in any folder. Either way the file is
    // never opened through a link and must be this user's.
    QString Open(const QString &path, bool ownFolder);
    void Close();
    bool IsOpen() const;
    // One line with the time in front; the lines of a longer text follow indented.
    void Write(const QString &text);

    // The text with the password of every address in it ("http://ann:secret@host/") replaced
    // by "***": a server or proxy address may carry one.
    static QString HidePasswords(const QString &text);

    // Empty when written; otherwise why not.
    static QString WriteReport(const QString &path, const QByteArray &json);

private:
    void RotateIfFull(qint64 adding);

    QFile m_file;
    QString m_path;
};

// The program's one run log.
extern CRunLog g_runLog;
