#pragma once

#include <QString>

// Writes the sample file server tree into dir (dir/Setup_install/...) with the project's own
// generator; the served files are made readable for the server. Returns false on failure.
bool WriteSampleRepo(const QString &dir, int payloadMib = 0);
