#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>

// Counts a run's items and bytes for the line under the progress bar:
// "Item 3 of 12 · 410 of 1,030 MiB · about 1 min left". An item's size comes from a size
// request ahead of the run or from its transfer's length once it starts; while any size is
// unknown the line gives the bytes so far only, and no time.
class CRunTally
{
public:
    void Start(int items);
    void SetSize(int item, qint64 bytes);
    void SetSizeIfUnknown(int item, qint64 bytes);
    void BeginItem(int item);
    void SetReceived(qint64 bytes);  // of the current item
    void EndItem();
    // An archive's bytes count a second time once it is unpacked, so the run's bar moves
    // through the unpacking too.
    void SetArchive(int item);
    void EndUnpack(int item);

    // How much of the run is done, 0 to 100, by bytes (by items while a size is unknown);
    // -1 before the run starts.
    int Percent() const;

    QString Text() const;
    QString TextAt(qint64 elapsedMs) const;

private:
    qint64 Done() const;
    qint64 Total() const;  // -1 while any size is unknown

    QVector<qint64> m_sizes;  // -1: unknown
    QVector<bool> m_archives;
    QVector<bool> m_unpacked;
    int m_endedItems = 0;
    int m_item = -1;
    qint64 m_finishedBytes = 0;
    qint64 m_received = 0;
    QElapsedTimer m_clock;
};
