#pragma once

#include <QString>

#include <atomic>

// Unpacks a ZIP package into a folder, entry by entry in archive order. Whatever would reach
// outside that folder fails the whole archive: names that climb out or are absolute, writes
// through a symbolic link, links that lead out, device files. So do corrupt or truncated data
// and every failed write (a full disk). Files written before a failure may stay: callers unpack
// into a folder they discard when this returns false.
class CZipHelper
{
public:
    enum ExtractMode {
        PlainFiles,  // Windows: default permissions; a symbolic link entry becomes a file holding its target;
                     // names Windows refuses fail the archive
        UnixTree     // Linux, macOS: 0755 or 0644 from the entry's Unix mode, checked symbolic links
    };

    CZipHelper() {}

    // A flag another thread may set to make a running extraction stop at the next piece of data
    // (it then fails with "unpacking was stopped"); not owned.
    void SetStopFlag(const std::atomic<bool> *stop);

    // The Windows form: unpacks beside the archive, into the folder that holds it.
    bool ExtractArchive(const QString &archivePath);
    // Unpacks into destDir, which exists. On failure *error (when given) tells why, naming the entry.
    bool ExtractArchive(const QString &archivePath, const QString &destDir, ExtractMode mode,
                        QString *error = nullptr);

private:
    const std::atomic<bool> *m_stop = nullptr;
};
