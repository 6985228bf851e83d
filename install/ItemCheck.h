#pragma once

#include <QString>

// Checks that a fetched item has the form its name promises before anything is installed from
// it, so an error page, a captive portal's HTML or a cut transfer never passes for a package:
// a ".zip" opens and lists its entries to the end, the brand's ".cfg" carries the brand's
// phrase, icons decode as images of a sane size (Apple ".icns" files are whole icon
// containers), ".ini" files are text. Other names pass.
// On failure *reason says why.
bool CheckItemForm(const QString &path, const QString &fileName, QString *reason);

// Key=value text: UTF-8 without NUL bytes, no line that opens with "<" (markup).
bool CheckIniText(const QString &path, QString *reason);

// An image no larger than 4096 x 4096 pixels in a file of at most 16 MiB, decoded in full.
bool CheckImage(const QString &path, QString *reason);

// An Apple ".icns" icon container of at most 16 MiB whose entries fill it exactly.
bool CheckIcns(const QString &path, QString *reason);
