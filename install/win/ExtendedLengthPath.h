#pragma once

#include <string>

// The extended-length form of an absolute path for the system's file calls, which then take
// up to 32,767 characters instead of 259: "C:/a/b" becomes "\\?\C:\a\b" and "//server/share/x"
// "\\?\UNC\server\share\x". That form is taken literally, so separators are made backslashes
// and doubled ones, "." and ".." are resolved first (".." never climbs above the drive or the
// share). A path already in \\?\ or \\.\ form and any relative path come back unchanged.
// Plain C++ on UTF-8 text: the Win32 layer and its tests on any system use it alike.
std::string ExtendedLengthPath(const std::string &path);
