#pragma once

#include <QString>

// Values of a menu entry (.desktop file) written as the Desktop Entry Specification asks.

// A string or locale string value (Name, Icon): backslash and control characters escaped.
QString DesktopStringValue(const QString &value);

// One argument of the Exec key: quoted in whole when it holds a reserved character, "%" doubled,
// and the result escaped as a string value.
QString DesktopExecArgument(const QString &argument);
