#pragma once

#include <QStringList>

// The public key lines this program was built to trust (CMake's VXSETUP_TRUST_KEYS); empty for
// a program built without keys.
QStringList BuiltInTrustKeys();
// The channel of server trees it takes (CMake's VXSETUP_CHANNEL, "stable" unless told).
QString BuiltInChannel();
