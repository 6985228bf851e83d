// The Windows build links Qt statically: its platform plugin is part of the program and is
// registered here.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
