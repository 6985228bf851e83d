#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz harness shares. A harness defines LLVMFuzzerTestOneInput; libFuzzer drives it
// in the fuzzing build, FuzzReplay.cpp over a seed corpus in the ordinary one.

// The application object, made once (Qt needs it for files, timers and sockets).
void EnsureFuzzApplication();

// A private folder for this process, removed when it ends; a harness works only inside it.
QString FuzzWorkDir();

// Writes bytes to a file, replacing it; false when that fails.
bool WriteFuzzFile(const QString &path, const QByteArray &bytes);

// Stops the run with a message on standard output, as a failed check of the harness (libFuzzer
// records the input).
[[noreturn]] void FuzzCheckFailed(const char *what, const QString &detail);

#define FUZZ_CHECK(condition, detail)                \
    do {                                             \
        if (!(condition))                            \
            FuzzCheckFailed(#condition, (detail));   \
    } while (false)
