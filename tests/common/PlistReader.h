#pragma once

#include <QMap>
#include <QString>

// Reads an Apple property list the way an independent reader sees it: libplist's plistutil
// must convert it to the binary form (it refuses malformed XML) and back, and the strings of
// the result are collected by key path ("CFBundleName", "CFBundleDocumentTypes/
// CFBundleTypeExtensions"; the strings of an array joined by ","). False with *error when
// plistutil refuses the file.
bool ReadPlist(const QString &path, QMap<QString, QString> *strings, QString *error);
