#pragma once

#include <QString>

// Values of a menu entry (.desktop file) written as the Desktop Entry Specification asks.

// A string or locale string value (Name, Icon): backslash, tab and line breaks escaped; other
// control characters, which the format does not allow, dropped.
QString DesktopStringValue(const QString &value);
// True when DesktopStringValue would drop a character of the value: a path that holds one cannot
// be written as it is.
bool DesktopStringDrops(const QString &value);

// One argument of the Exec key: quoted in whole when it holds a reserved character, "%" doubled,
// and the result escaped as a string value.
QString DesktopExecArgument(const QString &argument);
