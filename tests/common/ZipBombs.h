#pragma once

#include <QByteArray>

// Archives that would unpack to far more than they hold. SharedDataZip: `copies` entries named
// b000, b001, ... (at most 1000) whose directory records all point at the data of one entry of
// `size` zero bytes. LyingSizesZip: `entries` entries of one byte each, each declaring
// `declared` bytes (0xFFFFFFFF would mean ZIP64).
QByteArray SharedDataZip(int copies, int size);
QByteArray LyingSizesZip(int entries, quint32 declared);
