#pragma once

#include <QString>

// A value inside a shell command line or a generated script, in double quotes with \ " $ and `
// escaped: the shell takes it literally whatever characters it holds.
QString ShellQuote(const QString &value);
