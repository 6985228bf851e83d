#pragma once

// The files the macOS manager writes, as they must read: install folder
// "/Users/ann/Documents/Solvane", desktop "/Users/ann/Desktop", the brand display names of
// tst_macscripts (Kestrel is "Kestrel Live"; Orbis, Orbis2 and Nimbus keep their bundle's own
// name, so their bundles are not renamed). Kept apart from the test, whose meta-object
// compiler does not read raw strings.

// clang-format off
inline const char *MacPostInstallAll = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# On a case-insensitive volume QUILL.app and Quill.app are one folder: renamed through a
# temporary name, never removed.
rename_bundle() {
  t="${2%/*}/.vxrename-${2##*/}"
  [ -d "$1" ] && [ ! -h "$1" ] && rm -rf -- "$t" || return 1
  if [ ! -h "$2" ] && [ "$1" -ef "$2" ]; then
    mv -f -- "$1" "$t" && mv -f -- "$t" "$2"
  else
    rm -rf -- "$2" && mv -f -- "$1" "$2"
  fi
}

# Applications

# Kestrel
rename_bundle "/Users/ann/Documents/Solvane"/"Kestrel.app" "/Users/ann/Documents/Solvane"/"Kestrel Live.app" || failed "application Kestrel Live.app"

# Orbis

# Orbis2

# Quill
rename_bundle "/Users/ann/Documents/Solvane"/"QUILL.app" "/Users/ann/Documents/Solvane"/"Quill.app" || failed "application Quill.app"

# Nimbus

# Setup
rename_bundle "/Users/ann/Documents/Solvane"/"Setup.app" "/Users/ann/Documents/Solvane"/"setup_win_solvane.app" || failed "installer setup_win_solvane.app"

# Permissions: the user's; others may read and run them but not change them
chmod -R u+rwX,go+rX,go-w "/Users/ann/Documents/Solvane" || failed "permissions of /Users/ann/Documents/Solvane"
if ! chgrp -R staff "/Users/ann/Documents/Solvane" 2>/dev/null; then
  case " $(id -Gn) " in
    *" staff "*) failed "group staff of /Users/ann/Documents/Solvane" ;;
    *) echo "Note: /Users/ann/Documents/Solvane keeps its group: this user is not in the group staff." >&2 ;;
  esac
fi

# Shortcuts
# Kestrel
rm -f -- "/Users/ann/Desktop/Kestrel Live"
osascript <<'END_SCRIPT' || failed "desktop alias Kestrel Live"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Kestrel Live.app") at desktop
end tell
END_SCRIPT

# Orbis
rm -f -- "/Users/ann/Desktop/Orbis"
osascript <<'END_SCRIPT' || failed "desktop alias Orbis"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Orbis.app") at desktop
end tell
END_SCRIPT

# Orbis2
rm -f -- "/Users/ann/Desktop/Orbis2"
osascript <<'END_SCRIPT' || failed "desktop alias Orbis2"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Orbis2.app") at desktop
end tell
END_SCRIPT

# Quill
rm -f -- "/Users/ann/Desktop/Quill"
osascript <<'END_SCRIPT' || failed "desktop alias Quill"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Quill.app") at desktop
end tell
END_SCRIPT

# Nimbus
rm -f -- "/Users/ann/Desktop/Nimbus"
osascript <<'END_SCRIPT' || failed "desktop alias Nimbus"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Nimbus.app") at desktop
end tell
END_SCRIPT

exit $status)SH";

inline const char *MacPostInstallCorvinTool = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# On a case-insensitive volume QUILL.app and Quill.app are one folder: renamed through a
# temporary name, never removed.
rename_bundle() {
  t="${2%/*}/.vxrename-${2##*/}"
  [ -d "$1" ] && [ ! -h "$1" ] && rm -rf -- "$t" || return 1
  if [ ! -h "$2" ] && [ "$1" -ef "$2" ]; then
    mv -f -- "$1" "$t" && mv -f -- "$t" "$2"
  else
    rm -rf -- "$2" && mv -f -- "$1" "$2"
  fi
}

# Applications

# Setup

# Permissions: the user's; others may read and run them but not change them
chmod -R u+rwX,go+rX,go-w "/Users/ann/Documents/Solvane" || failed "permissions of /Users/ann/Documents/Solvane"
if ! chgrp -R staff "/Users/ann/Documents/Solvane" 2>/dev/null; then
  case " $(id -Gn) " in
    *" staff "*) failed "group staff of /Users/ann/Documents/Solvane" ;;
    *) echo "Note: /Users/ann/Documents/Solvane keeps its group: this user is not in the group staff." >&2 ;;
  esac
fi

# Shortcuts
exit $status)SH";

inline const char *MacPostInstallVesper = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# On a case-insensitive volume QUILL.app and Quill.app are one folder: renamed through a
# temporary name, never removed.
rename_bundle() {
  t="${2%/*}/.vxrename-${2##*/}"
  [ -d "$1" ] && [ ! -h "$1" ] && rm -rf -- "$t" || return 1
  if [ ! -h "$2" ] && [ "$1" -ef "$2" ]; then
    mv -f -- "$1" "$t" && mv -f -- "$t" "$2"
  else
    rm -rf -- "$2" && mv -f -- "$1" "$2"
  fi
}

# Applications

# Setup
rename_bundle "/Users/ann/Documents/Solvane"/"Setup.app" "/Users/ann/Documents/Solvane"/"setup_win_solvane.app" || failed "installer setup_win_solvane.app"

# Permissions: the user's; others may read and run them but not change them
chmod -R u+rwX,go+rX,go-w "/Users/ann/Documents/Solvane" || failed "permissions of /Users/ann/Documents/Solvane"
if ! chgrp -R staff "/Users/ann/Documents/Solvane" 2>/dev/null; then
  case " $(id -Gn) " in
    *" staff "*) failed "group staff of /Users/ann/Documents/Solvane" ;;
    *) echo "Note: /Users/ann/Documents/Solvane keeps its group: this user is not in the group staff." >&2 ;;
  esac
fi

# Shortcuts
exit $status)SH";

inline const char *MacPostInstallKestrelFailed = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# On a case-insensitive volume QUILL.app and Quill.app are one folder: renamed through a
# temporary name, never removed.
rename_bundle() {
  t="${2%/*}/.vxrename-${2##*/}"
  [ -d "$1" ] && [ ! -h "$1" ] && rm -rf -- "$t" || return 1
  if [ ! -h "$2" ] && [ "$1" -ef "$2" ]; then
    mv -f -- "$1" "$t" && mv -f -- "$t" "$2"
  else
    rm -rf -- "$2" && mv -f -- "$1" "$2"
  fi
}

# Applications

# Quill
rename_bundle "/Users/ann/Documents/Solvane"/"QUILL.app" "/Users/ann/Documents/Solvane"/"Quill.app" || failed "application Quill.app"

# Setup
rename_bundle "/Users/ann/Documents/Solvane"/"Setup.app" "/Users/ann/Documents/Solvane"/"setup_win_solvane.app" || failed "installer setup_win_solvane.app"

# Permissions: the user's; others may read and run them but not change them
chmod -R u+rwX,go+rX,go-w "/Users/ann/Documents/Solvane" || failed "permissions of /Users/ann/Documents/Solvane"
if ! chgrp -R staff "/Users/ann/Documents/Solvane" 2>/dev/null; then
  case " $(id -Gn) " in
    *" staff "*) failed "group staff of /Users/ann/Documents/Solvane" ;;
    *) echo "Note: /Users/ann/Documents/Solvane keeps its group: this user is not in the group staff." >&2 ;;
  esac
fi

# Shortcuts
# Quill
rm -f -- "/Users/ann/Desktop/Quill"
osascript <<'END_SCRIPT' || failed "desktop alias Quill"
tell application "Finder"
make new alias to file (posix file "/Users/ann/Documents/Solvane/Quill.app") at desktop
end tell
END_SCRIPT

exit $status)SH";

inline const char *MacCleanupAll = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

rm -f -- "/Users/ann/Documents/Solvane"/*.aeb || failed "not removed: /Users/ann/Documents/Solvane/*.aeb"
rm -f -- "/Users/ann/Documents/Solvane"/*.ini || failed "not removed: /Users/ann/Documents/Solvane/*.ini"
rm -f -- "/Users/ann/Documents/Solvane"/*.txt || failed "not removed: /Users/ann/Documents/Solvane/*.txt"
rm -f -- "/Users/ann/Documents/Solvane"/*.eff || failed "not removed: /Users/ann/Documents/Solvane/*.eff"
rm -f -- "/Users/ann/Documents/Solvane"/*.cfg || failed "not removed: /Users/ann/Documents/Solvane/*.cfg"
rm -f -- "/Users/ann/Documents/Solvane"/*.dylib || failed "not removed: /Users/ann/Documents/Solvane/*.dylib"

rm -rf -- "/Users/ann/Documents/Solvane"/"System" || failed "not removed: /Users/ann/Documents/Solvane/System"
rm -rf -- "/Users/ann/Documents/Solvane"/"Tools" || failed "not removed: /Users/ann/Documents/Solvane/Tools"
rm -rf -- "/Users/ann/Documents/Solvane"/"Kestrel Live.app" || failed "not removed: /Users/ann/Documents/Solvane/Kestrel Live.app"
rm -f -- "/Users/ann/Desktop"/"Kestrel Live" || failed "not removed: /Users/ann/Desktop/Kestrel Live"
rm -rf -- "/Users/ann/Documents/Solvane"/"Orbis.app" || failed "not removed: /Users/ann/Documents/Solvane/Orbis.app"
rm -f -- "/Users/ann/Desktop"/"Orbis" || failed "not removed: /Users/ann/Desktop/Orbis"
rm -rf -- "/Users/ann/Documents/Solvane"/"Orbis2.app" || failed "not removed: /Users/ann/Documents/Solvane/Orbis2.app"
rm -f -- "/Users/ann/Desktop"/"Orbis2" || failed "not removed: /Users/ann/Desktop/Orbis2"
rm -rf -- "/Users/ann/Documents/Solvane"/"Quill.app" || failed "not removed: /Users/ann/Documents/Solvane/Quill.app"
rm -f -- "/Users/ann/Desktop"/"Quill" || failed "not removed: /Users/ann/Desktop/Quill"
rm -rf -- "/Users/ann/Documents/Solvane"/"Nimbus.app" || failed "not removed: /Users/ann/Documents/Solvane/Nimbus.app"
rm -f -- "/Users/ann/Desktop"/"Nimbus" || failed "not removed: /Users/ann/Desktop/Nimbus"
rm -rf -- "/Users/ann/Documents/Solvane"/"Vesper.app" || failed "not removed: /Users/ann/Documents/Solvane/Vesper.app"
rm -rf -- "/Users/ann/Documents/Solvane"/"CorvinTool.app" || failed "not removed: /Users/ann/Documents/Solvane/CorvinTool.app"
rm -rf -- "/Users/ann/Documents/Solvane"/"Manuals" || failed "not removed: /Users/ann/Documents/Solvane/Manuals"

exit $status)SH";

inline const char *MacCleanupCorvinTool = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

rm -rf -- "/Users/ann/Documents/Solvane"/"CorvinTool.app" || failed "not removed: /Users/ann/Documents/Solvane/CorvinTool.app"
rm -rf -- "/Users/ann/Documents/Solvane"/"Manuals" || failed "not removed: /Users/ann/Documents/Solvane/Manuals"

exit $status)SH";

inline const char *MacCleanupVesper = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

rm -f -- "/Users/ann/Documents/Solvane"/*.aeb || failed "not removed: /Users/ann/Documents/Solvane/*.aeb"
rm -f -- "/Users/ann/Documents/Solvane"/*.ini || failed "not removed: /Users/ann/Documents/Solvane/*.ini"
rm -f -- "/Users/ann/Documents/Solvane"/*.txt || failed "not removed: /Users/ann/Documents/Solvane/*.txt"
rm -f -- "/Users/ann/Documents/Solvane"/*.eff || failed "not removed: /Users/ann/Documents/Solvane/*.eff"
rm -f -- "/Users/ann/Documents/Solvane"/*.cfg || failed "not removed: /Users/ann/Documents/Solvane/*.cfg"
rm -f -- "/Users/ann/Documents/Solvane"/*.dylib || failed "not removed: /Users/ann/Documents/Solvane/*.dylib"

rm -rf -- "/Users/ann/Documents/Solvane"/"System" || failed "not removed: /Users/ann/Documents/Solvane/System"
rm -rf -- "/Users/ann/Documents/Solvane"/"Tools" || failed "not removed: /Users/ann/Documents/Solvane/Tools"
rm -rf -- "/Users/ann/Documents/Solvane"/"Vesper.app" || failed "not removed: /Users/ann/Documents/Solvane/Vesper.app"
rm -rf -- "/Users/ann/Documents/Solvane"/"CorvinTool.app" || failed "not removed: /Users/ann/Documents/Solvane/CorvinTool.app"
exit $status)SH";

inline const char *KestrelInfoPlist = R"SH(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleName</key>
    <string>Kestrel Live</string>
    <key>CFBundlePackageType</key>
    <string>APPL</string>
    <key>CFBundleExecutable</key>
    <string>Kestrel</string>
    <key>CFBundleIdentifier</key>
    <string>solvane.kestrellive</string>
    <key>CFBundleIconFile</key>
    <string>Kestrel.icns</string>
    <key>CFBundleDocumentTypes</key>
    <array>
        <dict>
            <key>CFBundleTypeName</key>
            <string>show</string>
            <key>CFBundleTypeIconFile</key>
            <string>Kestrel.icns</string>
            <key>CFBundleTypeRole</key>
            <string>Editor</string>
            <key>CFBundleTypeExtensions</key>
            <array>
                <string>vx1</string>
                <string>vx2</string>
            </array>
        </dict>
    </array>
    <key>NSMicrophoneUsageDescription</key>
    <string>The application wants to access the microphone</string>
</dict>
</plist>)SH";

inline const char *NimbusInfoPlist = R"SH(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleName</key>
    <string>Nimbus</string>
    <key>CFBundlePackageType</key>
    <string>APPL</string>
    <key>CFBundleExecutable</key>
    <string>Nimbus</string>
    <key>CFBundleIdentifier</key>
    <string>solvane.nimbus</string>
    <key>CFBundleIconFile</key>
    <string>Nimbus.icns</string>
</dict>
</plist>)SH";

// clang-format on
