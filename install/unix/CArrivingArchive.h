#pragma once

#include "install/CZipHelper.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Unpacks a ZIP package ahead, on a thread of its own, while its transfer still writes it: the
// thread reads the partial file through a descriptor of its own (the file stays readable
// whatever the transfer then does with its name) and waits for each byte the transfer has not
// written yet. Everything goes into the item's private unpack folder only; what was unpacked
// ahead is used only by the whole extraction that follows the finished transfer (see
// CZipHelper::ExtractAhead and ExtractArchive). Dropped (Abort), it leaves the folder for the
// caller to remove.
class CArrivingArchive
{
public:
    // Takes `descriptor` (a duplicate of the partial file's) over; `name` is the package's file
    // name, `folder` its unpack folder, which exists and is empty.
    CArrivingArchive(int descriptor, const QString &name, const QString &folder, const std::atomic<bool> *stop);
    ~CArrivingArchive();
    CArrivingArchive(const CArrivingArchive &) = delete;
    CArrivingArchive &operator=(const CArrivingArchive &) = delete;

    QString Name() const;
    QString Folder() const;
    // The transfer has written this many bytes from the start of the file.
    void Offer(qint64 bytesOnDisk);
    // Stops the unpack ahead and waits for its thread.
    void Abort();
    // The whole file has arrived with `size` bytes: the unpack ahead takes what it can of it and
    // ends; returns what it unpacked.
    CZipAhead Finish(qint64 size);

private:
    bool Read(quint64 offset, char *data, qint64 size);
    void End(qint64 size, bool aborted);

    int m_descriptor;
    QString m_name;
    QString m_folder;
    const std::atomic<bool> *m_stop;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    qint64 m_available = 0;
    bool m_ended = false;
    bool m_aborted = false;
    CZipAhead m_ahead;  // written by the thread, read once it has ended
    std::thread m_thread;
};
