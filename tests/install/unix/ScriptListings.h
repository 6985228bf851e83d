#pragma once

// The generated scripts as they must read: an installation folder of the default name, a
// temporary folder "/tmp/VxSetupTemp-a1B2c3" and a staging folder
// "/usr/local/bin/.VxSetupStage-d4E5f6". Kept apart from the test, whose meta-object compiler
// does not read raw strings.

// clang-format off
inline const char *PostInstallAll = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

# Doc
sudo mkdir -p /usr/share/doc/"Solvane" && sudo ln -sfn "/usr/local/bin/Solvane"/Manuals /usr/share/doc/"Solvane"/Manuals || failed "documentation link /usr/share/doc/Solvane/Manuals"

# Shortcuts
sudo install -D -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/kestrel.desktop /usr/share/applications/kestrel.desktop || failed "menu entry kestrel.desktop"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/Kestrel.sh "/usr/local/bin/Solvane"/Kestrel.sh || failed "launcher Kestrel.sh"
[ -f "/usr/local/bin/Solvane"/Kestrel ] && [ ! -h "/usr/local/bin/Solvane"/Kestrel ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Kestrel || failed "program Kestrel"
sudo ln -sfn "/usr/local/bin/Solvane"/Kestrel.sh /usr/bin/Kestrel.sh || failed "link /usr/bin/Kestrel.sh"

sudo install -D -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/orbis.desktop /usr/share/applications/orbis.desktop || failed "menu entry orbis.desktop"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/Orbis.sh "/usr/local/bin/Solvane"/Orbis.sh || failed "launcher Orbis.sh"
[ -f "/usr/local/bin/Solvane"/Orbis ] && [ ! -h "/usr/local/bin/Solvane"/Orbis ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Orbis || failed "program Orbis"
sudo ln -sfn "/usr/local/bin/Solvane"/Orbis.sh /usr/bin/Orbis.sh || failed "link /usr/bin/Orbis.sh"

sudo install -D -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/orbis2.desktop /usr/share/applications/orbis2.desktop || failed "menu entry orbis2.desktop"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/Orbis2.sh "/usr/local/bin/Solvane"/Orbis2.sh || failed "launcher Orbis2.sh"
[ -f "/usr/local/bin/Solvane"/Orbis2 ] && [ ! -h "/usr/local/bin/Solvane"/Orbis2 ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Orbis2 || failed "program Orbis2"
sudo ln -sfn "/usr/local/bin/Solvane"/Orbis2.sh /usr/bin/Orbis2.sh || failed "link /usr/bin/Orbis2.sh"

sudo install -D -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/quill.desktop /usr/share/applications/quill.desktop || failed "menu entry quill.desktop"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/Quill.sh "/usr/local/bin/Solvane"/Quill.sh || failed "launcher Quill.sh"
[ -f "/usr/local/bin/Solvane"/QUILL ] && [ ! -h "/usr/local/bin/Solvane"/QUILL ] && sudo chmod 0755 "/usr/local/bin/Solvane"/QUILL || failed "program QUILL"
sudo ln -sfn "/usr/local/bin/Solvane"/Quill.sh /usr/bin/Quill.sh || failed "link /usr/bin/Quill.sh"

sudo install -D -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/nimbus.desktop /usr/share/applications/nimbus.desktop || failed "menu entry nimbus.desktop"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/Nimbus.sh "/usr/local/bin/Solvane"/Nimbus.sh || failed "launcher Nimbus.sh"
[ -f "/usr/local/bin/Solvane"/Nimbus ] && [ ! -h "/usr/local/bin/Solvane"/Nimbus ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Nimbus || failed "program Nimbus"
sudo ln -sfn "/usr/local/bin/Solvane"/Nimbus.sh /usr/bin/Nimbus.sh || failed "link /usr/bin/Nimbus.sh"

[ -f "/usr/local/bin/Solvane"/Vesper ] && [ ! -h "/usr/local/bin/Solvane"/Vesper ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Vesper || failed "program Vesper"

[ -f "/usr/local/bin/Solvane"/"setup_win_solvane" ] && [ ! -h "/usr/local/bin/Solvane"/"setup_win_solvane" ] && sudo chmod 0755 "/usr/local/bin/Solvane"/"setup_win_solvane" || failed "installer setup_win_solvane"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/"setup_win_solvane.sh" "/usr/local/bin/Solvane"/"setup_win_solvane.sh" || failed "launcher setup_win_solvane.sh"

# Permissions: root's, and no one else may change them
sudo chown -R -h root:root "/usr/local/bin/Solvane" && sudo chmod -R u+rwX,go+rX,go-w,ug-s "/usr/local/bin/Solvane" || failed "permissions of /usr/local/bin/Solvane"

exit $status)SH";

inline const char *PostInstallVesper = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

# Doc
sudo mkdir -p /usr/share/doc/"Solvane" && sudo ln -sfn "/usr/local/bin/Solvane"/Manuals /usr/share/doc/"Solvane"/Manuals || failed "documentation link /usr/share/doc/Solvane/Manuals"

# Shortcuts
[ -f "/usr/local/bin/Solvane"/Vesper ] && [ ! -h "/usr/local/bin/Solvane"/Vesper ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Vesper || failed "program Vesper"

[ -f "/usr/local/bin/Solvane"/"setup_win_solvane" ] && [ ! -h "/usr/local/bin/Solvane"/"setup_win_solvane" ] && sudo chmod 0755 "/usr/local/bin/Solvane"/"setup_win_solvane" || failed "installer setup_win_solvane"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/"setup_win_solvane.sh" "/usr/local/bin/Solvane"/"setup_win_solvane.sh" || failed "launcher setup_win_solvane.sh"

# Permissions: root's, and no one else may change them
sudo chown -R -h root:root "/usr/local/bin/Solvane" && sudo chmod -R u+rwX,go+rX,go-w,ug-s "/usr/local/bin/Solvane" || failed "permissions of /usr/local/bin/Solvane"

exit $status)SH";

inline const char *PostInstallKestrelFailed = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

# Doc
sudo mkdir -p /usr/share/doc/"Solvane" && sudo ln -sfn "/usr/local/bin/Solvane"/Manuals /usr/share/doc/"Solvane"/Manuals || failed "documentation link /usr/share/doc/Solvane/Manuals"

# Shortcuts
[ -f "/usr/local/bin/Solvane"/Vesper ] && [ ! -h "/usr/local/bin/Solvane"/Vesper ] && sudo chmod 0755 "/usr/local/bin/Solvane"/Vesper || failed "program Vesper"

[ -f "/usr/local/bin/Solvane"/"setup_win_solvane" ] && [ ! -h "/usr/local/bin/Solvane"/"setup_win_solvane" ] && sudo chmod 0755 "/usr/local/bin/Solvane"/"setup_win_solvane" || failed "installer setup_win_solvane"
sudo install -m 0755 -T "/tmp/VxSetupTemp-a1B2c3"/"setup_win_solvane.sh" "/usr/local/bin/Solvane"/"setup_win_solvane.sh" || failed "launcher setup_win_solvane.sh"

# Permissions: root's, and no one else may change them
sudo chown -R -h root:root "/usr/local/bin/Solvane" && sudo chmod -R u+rwX,go+rX,go-w,ug-s "/usr/local/bin/Solvane" || failed "permissions of /usr/local/bin/Solvane"

exit $status)SH";

inline const char *CleanupKestrelVesper = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

sudo rm -rf -- /usr/local/lib/Qt || failed "not removed: /usr/local/lib/Qt"
sudo rm -f -- "/usr/local/bin/Solvane"/*.aeb || failed "not removed: /usr/local/bin/Solvane/*.aeb"
sudo rm -f -- "/usr/local/bin/Solvane"/*.ini || failed "not removed: /usr/local/bin/Solvane/*.ini"
sudo rm -f -- "/usr/local/bin/Solvane"/*.txt || failed "not removed: /usr/local/bin/Solvane/*.txt"
sudo rm -f -- "/usr/local/bin/Solvane"/*.eff || failed "not removed: /usr/local/bin/Solvane/*.eff"
sudo rm -f -- "/usr/local/bin/Solvane"/*.cfg || failed "not removed: /usr/local/bin/Solvane/*.cfg"

sudo rm -rf -- "/usr/local/bin/Solvane"/System || failed "not removed: /usr/local/bin/Solvane/System"
sudo rm -rf -- "/usr/local/bin/Solvane"/Tools || failed "not removed: /usr/local/bin/Solvane/Tools"
sudo rm -f -- /usr/bin/Kestrel.sh || failed "not removed: /usr/bin/Kestrel.sh"
sudo rm -f -- "/usr/local/bin/Solvane"/Kestrel || failed "not removed: /usr/local/bin/Solvane/Kestrel"
sudo rm -f -- "/usr/local/bin/Solvane"/Kestrel.sh || failed "not removed: /usr/local/bin/Solvane/Kestrel.sh"
sudo rm -f -- /usr/share/applications/kestrel.desktop || failed "not removed: /usr/share/applications/kestrel.desktop"
sudo rm -f -- /usr/bin/Quill.sh || failed "not removed: /usr/bin/Quill.sh"
sudo rm -f -- "/usr/local/bin/Solvane"/QUILL || failed "not removed: /usr/local/bin/Solvane/QUILL"
sudo rm -f -- "/usr/local/bin/Solvane"/Quill.sh || failed "not removed: /usr/local/bin/Solvane/Quill.sh"
sudo rm -f -- /usr/share/applications/quill.desktop || failed "not removed: /usr/share/applications/quill.desktop"
sudo rm -f -- "/usr/local/bin/Solvane"/Vesper || failed "not removed: /usr/local/bin/Solvane/Vesper"
sudo rm -rf -- "/usr/local/bin/Solvane"/Vesper_Data || failed "not removed: /usr/local/bin/Solvane/Vesper_Data"

sudo rm -rf -- "/usr/local/bin/Solvane"/Manuals || failed "not removed: /usr/local/bin/Solvane/Manuals"

# FTDI drivers
sudo rm -f -- /usr/local/lib/libftd2xx.* || failed "not removed: /usr/local/lib/libftd2xx.*"

# Lib USB drivers
sudo rm -f -- /usr/local/lib/libusb-0.1.* || failed "not removed: /usr/local/lib/libusb-0.1.*"

exit $status)SH";

inline const char *CleanupDriversOnly = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

# FTDI drivers
sudo rm -f -- /usr/local/lib/libftd2xx.* || failed "not removed: /usr/local/lib/libftd2xx.*"

# Lib USB drivers
sudo rm -f -- /usr/local/lib/libusb-0.1.* || failed "not removed: /usr/local/lib/libusb-0.1.*"

exit $status)SH";

inline const char *DriversScript = R"SH(#!/bin/sh

# A step that fails names itself in the status file (the first argument), which the installer
# lists; what the commands print goes to the installer's log. The script opens the file itself:
# sudo closes every other descriptor it was handed.
exec 3>>"$1" || exit 1
status=0
failed() { printf '%s\n' "$1" >&3; status=1; }

# Run as root already: "sudo" only runs its command.
sudo() { "$@"; }

sudo mkdir -p /etc/udev/rules.d && sudo install -m 0644 -T "/tmp/VxSetupTemp-a1B2c3"/99-usb.rules /etc/udev/rules.d/99-usb.rules || failed "udev rules /etc/udev/rules.d/99-usb.rules"
sudo install -m 0644 -T "/usr/local/bin/.VxSetupStage-d4E5f6/drivers"/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so.1.3.6 || failed "driver libftd2xx.so.1.3.6"
sudo install -m 0644 -T "/usr/local/bin/.VxSetupStage-d4E5f6/drivers"/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4.4.4 || failed "driver libusb-0.1.so.4.4.4"

# FTDI
sudo ln -sfn /usr/local/lib/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so || failed "link libftd2xx.so"

# USB
sudo ln -sfn /usr/local/lib/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4 || failed "link libusb-0.1.so.4"

if command -v udevadm >/dev/null 2>&1; then
  sudo udevadm control --reload-rules && sudo udevadm trigger || failed "udev rules reload"
else
  echo "Note: udevadm is not installed; the new udev rules apply from the next start." >&2
fi

exit $status)SH";

// clang-format on
