#pragma once

#include <QString>

// The target a symbolic link holds, as written (not resolved); empty when path is no link.
QString LinkTarget(const QString &path);
