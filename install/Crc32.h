#pragma once

#include <QtGlobal>

// The ZIP format's CRC-32 of `size` more bytes after `crc` (0 to begin), as zlib's crc32()
// computes it. On processors with carry-less multiplication (every x86-64 of the last decade)
// it folds 64 bytes per step, at about four times the speed of zlib's: unpacking checks the CRC
// of every byte, on the same core that writes the files out.
quint32 Crc32(quint32 crc, const char *data, qint64 size);
