#pragma once

#include <QByteArray>
#include <QDateTime>

// A date header's value in the one form a server may send ("Sun, 06 Nov 1994 08:49:37 GMT");
// invalid for anything else.
QDateTime HttpDate(const QByteArray &value);
