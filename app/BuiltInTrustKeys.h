#pragma once

#include <QStringList>

// The public key lines this program was built to trust (CMake's VXSETUP_TRUST_KEYS); empty for
// a program built without keys.
QStringList BuiltInTrustKeys();
