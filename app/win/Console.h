#pragma once

// A GUI program gets no console of its own. Started from a console (an unattended run from cmd
// or PowerShell), it writes its text to that console: standard output and error are attached
// to the parent's console unless they already lead somewhere (a file or a pipe).
void AttachParentConsole();
