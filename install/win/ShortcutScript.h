#pragma once

#include <string>

// The VBScript that makes a desktop shortcut through the Windows Script Host, and the command
// line that runs it. Needs no Qt: the Windows test program builds it too.

// Saves link (a ".lnk" path) pointing at target; the icon line only for an index of 0 or more.
// Every text stands in a VBScript string with its double quotes doubled; a control character
// (which no file name holds) is spliced in with Chr(), so no text can end its line early.
std::string ShortcutScriptText(const std::string &link, const std::string &target, int iconIndex);

// "cscript /nologo \"SCRIPT\"": the script path is quoted, so spaces in it are safe.
std::string ScriptHostCommandLine(const std::string &scriptPath);
