#include "install/CRunTally.h"

#include "download/ByteCount.h"

#include <QLocale>

#include <limits>

namespace {
const QString Separator = QString::fromUtf8(" \u00b7 ");
const qint64 KiB = 1024;
const qint64 MiB = 1024 * 1024;
// An estimate beyond this says nothing useful (and its arithmetic would strain a 64-bit number).
const double MaxSecondsLeft = 10000.0 * 3600.0;

QString Grouped(qint64 number)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(number);
}

// Both figures in one unit (MiB from 1 MiB on, KiB below) and rounded alike, up: the two agree
// at the end, and a start shows as something once anything has arrived.
QString BytesText(qint64 done, qint64 total)
{
    const qint64 unit = qMax(done, total) >= MiB ? MiB : KiB;
    const QString unitName = unit == MiB ? "MiB" : "KiB";
    const auto inUnits = [unit](qint64 bytes) { return Grouped(bytes / unit + (bytes % unit != 0)); };
    if (total < 0)
        return QString("%1 %2").arg(inUnits(done), unitName);
    return QString("%1 of %2 %3").arg(inUnits(done), inUnits(total), unitName);
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return "less than 1 min left";
    if (seconds < 90 * 60)
        return QString("about %1 min left").arg((seconds + 30) / 60);
    return QString("about %1 h left").arg((seconds + 1800) / 3600);
}
}  // namespace

void CRunTally::Start(int items)
{
    m_sizes = QVector<qint64>(items, -1);
    m_archives = QVector<bool>(items, false);
    m_unpacked = QVector<bool>(items, false);
    m_endedItems = 0;
    m_item = -1;
    m_finishedBytes = 0;
    m_received = 0;
    m_clock.start();
}

// A size is a server's word: one so large that the run's sizes could not be added up in a qint64
// is a lie, and the item's size stays unknown.
void CRunTally::SetSize(int item, qint64 bytes)
{
    const qint64 largest = std::numeric_limits<qint64>::max() / qMax(1, m_sizes.size());
    if (item >= 0 && item < m_sizes.size() && bytes >= 0 && bytes <= largest)
        m_sizes[item] = bytes;
}

void CRunTally::SetSizeIfUnknown(int item, qint64 bytes)
{
    if (item >= 0 && item < m_sizes.size() && m_sizes[item] < 0)
        SetSize(item, bytes);
}

void CRunTally::BeginItem(int item)
{
    m_item = item;
    m_received = 0;
}

void CRunTally::SetReceived(qint64 bytes)
{
    m_received = bytes;
}

void CRunTally::EndItem()
{
    const bool sizeKnown = m_item >= 0 && m_item < m_sizes.size() && m_sizes[m_item] >= 0;
    m_finishedBytes = SaturatingAdd(m_finishedBytes, sizeKnown ? m_sizes[m_item] : m_received);
    m_received = 0;
    ++m_endedItems;
}

void CRunTally::SetArchive(int item)
{
    if (item >= 0 && item < m_archives.size())
        m_archives[item] = true;
}

void CRunTally::EndUnpack(int item)
{
    if (item >= 0 && item < m_unpacked.size())
        m_unpacked[item] = m_archives[item];
}

// In floating point: sizes come from the server and their sums must not overflow.
int CRunTally::Percent() const
{
    if (m_sizes.isEmpty())
        return -1;
    double done = 0;
    double whole = 0;
    if (Total() >= 0) {
        done = double(Done());
        for (int i = 0; i < m_sizes.size(); ++i) {
            whole += double(m_sizes[i]) * (m_archives[i] ? 2 : 1);
            done += m_unpacked[i] ? double(m_sizes[i]) : 0;
        }
    } else {
        done = m_endedItems + m_unpacked.count(true);
        whole = m_sizes.size() + m_archives.count(true);
    }
    return whole > 0 ? int(qBound(0.0, 100.0 * done / whole, 100.0)) : 100;
}

qint64 CRunTally::Done() const
{
    return SaturatingAdd(m_finishedBytes, m_received);
}

qint64 CRunTally::Total() const
{
    qint64 total = 0;
    for (const qint64 size : m_sizes) {
        if (size < 0)
            return -1;
        total = SaturatingAdd(total, size);
    }
    return total;
}

QString CRunTally::Text() const
{
    return TextAt(m_clock.isValid() ? m_clock.elapsed() : 0);
}

QString CRunTally::TextAt(qint64 elapsedMs) const
{
    if (m_item < 0)
        return QString();
    const qint64 done = Done();
    const qint64 total = Total();
    QString text = QString("Item %1 of %2").arg(m_item + 1).arg(m_sizes.size()) + Separator + BytesText(done, total);
    // An estimate needs a second of history and something left to do.
    if (total <= done || done <= 0 || elapsedMs < 1000)
        return text;
    const double secondsLeft = double(total - done) / double(done) * double(elapsedMs) / 1000.0;
    if (secondsLeft < MaxSecondsLeft)
        text += Separator + TimeLeftText(qint64(secondsLeft));
    return text;
}
