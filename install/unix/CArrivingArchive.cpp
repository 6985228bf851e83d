/*
 * A worker thread unpacks the archive and blocks in its read callback until the transfer has
 * reported enough bytes through Offer. The mutex guards the byte count and end flags both sides
 * share. Finish and Abort end the waiting and join the thread, so its result is read only
 * afterwards.
 */
#include "install/unix/CArrivingArchive.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace {
// A stop asked for through the shared flag (an interruption) is noticed within this time.
const std::chrono::milliseconds StopCheckInterval(100);
}  // namespace

CArrivingArchive::CArrivingArchive(int descriptor, const QString &name, const QString &folder,
                                   const std::atomic<bool> *stop)
    : m_descriptor(descriptor), m_name(name), m_folder(folder), m_stop(stop)
{
    m_thread = std::thread([this]() {
        CZipHelper zip;
        zip.SetStopFlag(m_stop);
        zip.ExtractAhead([this](quint64 offset, char *data, qint64 size) { return Read(offset, data, size); },
                         m_folder, &m_ahead);
    });
}

CArrivingArchive::~CArrivingArchive()
{
    // The thread must be joined before the descriptor it reads from is closed.
    Abort();
    close(m_descriptor);
}

QString CArrivingArchive::Name() const
{
    return m_name;
}

QString CArrivingArchive::Folder() const
{
    return m_folder;
}

void CArrivingArchive::Offer(qint64 bytesOnDisk)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_available = qMax(m_available, bytesOnDisk);
    }
    m_arrived.notify_one();
}

void CArrivingArchive::End(qint64 size, bool aborted)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces the count even when lower, so a read past the final size fails instead of
        // waiting.
        m_available = size;
        m_ended = true;
        m_aborted = m_aborted || aborted;
    }
    m_arrived.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CArrivingArchive::Abort()
{
    End(0, true);
}

CZipAhead CArrivingArchive::Finish(qint64 size)
{
    End(size, false);
    return m_ahead;
}

bool CArrivingArchive::Read(quint64 offset, char *data, qint64 size)
{
    if (size == 0)
        return true;
    const quint64 end = offset + quint64(size);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With 150 bytes there, 50 at offset 100 can be read; at 101 they must wait.
        while (!m_ended && quint64(m_available) < end && !(m_stop && m_stop->load()))
            m_arrived.wait_for(lock, StopCheckInterval);
        if (m_aborted || quint64(m_available) < end || (m_stop && m_stop->load()))
            return false;
    }
    for (qint64 done = 0; done < size;) {
        // pread leaves alone the file position, which a duplicated descriptor shares with its
        // original; a short read goes on at offset + done.
        const ssize_t got = pread(m_descriptor, data + done, size_t(size - done), off_t(offset) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}
