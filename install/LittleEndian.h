#pragma once

#include <QtGlobal>

// Numbers as ZIP archives store them: little-endian, at any alignment.

inline quint16 Le16(const char *at)
{
    return quint16(quint8(at[0]) | quint8(at[1]) << 8);
}

inline quint32 Le32(const char *at)
{
    return quint32(Le16(at)) | quint32(Le16(at + 2)) << 16;
}

inline quint64 Le64(const char *at)
{
    return quint64(Le32(at)) | quint64(Le32(at + 4)) << 32;
}
