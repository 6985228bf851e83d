#pragma once

#include <QByteArray>
#include <QString>

// How an entry's name is decoded, the same wherever names are read (the whole extraction, the
// unpack ahead, the form check of a fetched package, the publisher's check):
// 1. the Info-ZIP Unicode path extra field (0x7075) when the CRC-32 it carries matches the
//    stored name (Info-ZIP on Windows writes it);
// 2. else UTF-8 when the entry's UTF-8 flag (general purpose bit 11) is set;
// 3. else UTF-8 when the name is valid UTF-8 with non-ASCII bytes: Info-ZIP on Linux and macOS,
//    Archive Utility and ditto write UTF-8 without the flag. The form the archive holds is kept
//    (macOS writes decomposed names); nothing is normalised;
// 4. else code page 866, the code page of the older packages.
QString DecodeZipEntryName(const QByteArray &name, quint16 flags, const QByteArray &extra);

// A link's target, stored as the entry's content: UTF-8 under the flag or when valid, else code
// page 866, so that it finds the entry it names.
QString DecodeZipLinkTarget(const QByteArray &target, quint16 flags);
