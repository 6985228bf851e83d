#pragma once

#include <QStringList>

// The public key lines this program was built to trust (CMake's VXSETUP_TRUST_KEYS); empty for
// a program built without keys.
QStringList BuiltInTrustKeys();
// How many of them must sign the server's first key list together (VXSETUP_ROOT_THRESHOLD).
int BuiltInRootThreshold();
// The channel of server trees it takes (CMake's VXSETUP_CHANNEL, "stable" unless told).
QString BuiltInChannel();
