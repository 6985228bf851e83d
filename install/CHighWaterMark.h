#pragma once

#include <QByteArray>
#include <QString>

// The highest serial of a signed manifest that installations of one brand took on one channel,
// whatever spelling of the server's address they used. It lies beside the brand's receipts
// ("<receipts>/<channel>.mark", written only by whoever writes the receipts) as text:
//
//   vxsetup-mark 1
//   serial 1767225600
class CHighWaterMark
{
public:
    static QString FileName(const QString &channel);
    // The serial kept in path, -1 when there is no such file. A file that is there but cannot be
    // read or is not a mark gives its reason and a serial of -1: the caller must not go on.
    static QString Read(const QString &path, qint64 *serial);
    static QByteArray Compose(qint64 serial);
};
