#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// macOS starts an application bundle ("NAME.app") through the program its Info.plist names
// (CFBundleExecutable) in Contents/MacOS; one the package lacks, or that has no execute bit (a
// package made on Windows), leaves a bundle that cannot be launched. The same rule and words
// serve the macOS installation, which checks the unpacked tree, and the publisher's check,
// which checks the archive.

// The bundles among '/'-separated paths: every leading part that ends with ".app", nested
// bundles too, each once, in the order met.
QStringList BundlesOf(const QStringList &paths);

// The program of `bundle` (its path) as a path below the same root: the name an XML Info.plist
// gives, else the bundle's own base name (the installer writes such an Info.plist itself).
// False when the Info.plist is in another form (binary): the program cannot be told then.
bool BundleProgramPath(const QString &bundle, const QByteArray &infoPlist, QString *program);

QString MissingBundleProgramText(const QString &program);
QString BundleProgramNotExecutableText(const QString &program);

// The problems of every bundle in an unpacked tree, one line each; empty when each can start.
// `programs` names the program of a bundle (by its path) whose Info.plist the installer
// writes itself: the package's own does not count there.
QStringList BundleProgramProblemsIn(const QString &tree, const QHash<QString, QString> &programs = {});
