#pragma once

// A GUI program gets no console of its own. Started from a console (an unattended run from cmd
// or PowerShell), it writes its text to that console: standard output and error are attached
// to the parent's console unless they already lead somewhere (a file or a pipe).
void AttachParentConsole();
// Standard error carries UTF-8, as standard output does: the program's texts reach it through
// the locale's codec (qPrintable), which is the ANSI code page on Windows. Called once the
// arguments (ANSI, as Windows hands them over) are decoded.
void WriteStandardErrorInUtf8();
