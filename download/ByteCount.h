#pragma once

#include <QtGlobal>

#include <limits>

// Byte counts that come from a server (a length, a range) can be anything a qint64 holds; sums
// of them stop at the largest value instead of overflowing.
inline qint64 SaturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
