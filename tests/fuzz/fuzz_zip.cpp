// The ZIP extractor over any archive: whatever it unpacks (or leaves behind after a refusal)
// stays inside the destination, holds no device file or pipe, and every symbolic link in it
// resolves inside it. Both modes run: the last input byte's lowest bit chooses.
#include "FuzzSupport.h"

#include "install/CZipHelper.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Everything below `run` except the archive and the destination is an escape.
void CheckNothingOutside(const QString &run)
{
    const QStringList names = QDir(run).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FUZZ_CHECK(names == QStringList({"archive.zip", "dest"}), "beside the destination: " + names.join(", "));
}

void CheckInside(const QString &dest)
{
    const QString root = QFileInfo(dest).canonicalFilePath();
    QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink()) {
            // A link may dangle, but what it names is inside, by its text and as the system
            // resolves it (through other links) when it exists.
            const QString target = QDir::cleanPath(info.absoluteDir().absoluteFilePath(info.symLinkTarget()));
            FUZZ_CHECK(target == root || target.startsWith(root + "/"), info.filePath() + " -> " + target);
            const QString resolved = info.canonicalFilePath();
            FUZZ_CHECK(resolved.isEmpty() || resolved == root || resolved.startsWith(root + "/"),
                       info.filePath() + " resolves to " + resolved);
            continue;
        }
        FUZZ_CHECK(info.isDir() || info.isFile(), "not a file or folder: " + info.filePath());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureFuzzApplication();
    const QString run = FuzzWorkDir() + "/run";
    const QString dest = run + "/dest";
    FUZZ_CHECK(QDir(run).removeRecursively() && QDir().mkpath(dest), run);
    FUZZ_CHECK(WriteFuzzFile(run + "/archive.zip", QByteArray(reinterpret_cast<const char *>(data), int(size))), run);
    const auto mode = size > 0 && (data[size - 1] & 1) ? CZipHelper::PlainFiles : CZipHelper::UnixTree;
    QString error;
    const bool unpacked = CZipHelper().ExtractArchive(run + "/archive.zip", dest, mode, &error);
    FUZZ_CHECK(unpacked || !error.isEmpty(), "a refusal says why");
    CheckNothingOutside(run);
    CheckInside(dest);
    return 0;
}
