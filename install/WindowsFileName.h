#pragma once

#include <QString>

// Why Windows would refuse `name` as the name of one file or folder, or an empty string when it
// takes it: no path separator, none of " < > | ? * : (a colon opens an alternate data stream),
// no control character, no trailing dot or space, and no device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9 in any case, also with an extension: "nul.txt" is the device too).
QString WindowsNameProblem(const QString &name);
