// The run tally under any sequence of calls with any numbers a server can send (sizes from
// HEAD answers, bytes received, the time so far): no overflow, and the line never shows a
// negative figure. Input: steps of 10 bytes, an operation, an item and a 64-bit number (a
// size as it is, a count of bytes or milliseconds made non-negative).
#include "FuzzSupport.h"

#include "install/CRunTally.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CRunTally tally;
    tally.Start(3);
    for (size_t at = 0; at + 10 <= size; at += 10) {
        const int item = int(int8_t(data[at + 1]));
        qint64 number = 0;
        std::memcpy(&number, data + at + 2, sizeof number);
        const qint64 count = number < 0 ? -(number + 1) : number;  // received bytes and times are counts
        switch (data[at] % 7) {
        case 0: tally.Start(item & 31); break;
        case 1: tally.SetSize(item, number); break;
        case 2: tally.SetSizeIfUnknown(item, number); break;
        case 3: tally.BeginItem(item); break;
        case 4: tally.SetReceived(count); break;
        case 5: tally.EndItem(); break;
        default: break;
        }
        const QString text = tally.TextAt(count);
        FUZZ_CHECK(!text.contains('-'), text);
    }
    return 0;
}
