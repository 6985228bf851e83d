#pragma once

#include <cstdio>

// Whether the stream goes to a terminal (a console window on Windows) that someone watches.
bool IsTerminal(std::FILE *stream);
