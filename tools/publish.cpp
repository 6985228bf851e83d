// The publisher's tool (installed as vxsetup-publish), run on the server tree before it goes
// online:
//   vxsetup-publish keygen KEYFILE                     a key pair; prints the public key line
//   vxsetup-publish check TREE                         what the installer would miss or refuse
//   vxsetup-publish sign TREE --key KEYFILE [--expires DAYS]
//   vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]   the same items, a new serial
// TREE is the folder that holds "Setup_install/". Exit codes: 0 done, 1 a problem (named on
// standard error), 2 a wrong command line.
#include "download/CEd25519Key.h"
#include "download/CManifest.h"
#include "tools/CServerTreeCheck.h"
#include "tools/CTreeSigner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int DefaultExpiresDays = 7;

int Usage()
{
    std::fprintf(stderr, "usage: vxsetup-publish keygen KEYFILE\n"
                         "       vxsetup-publish check TREE\n"
                         "       vxsetup-publish sign TREE --key KEYFILE [--expires DAYS]      (default %d, at most %d)\n"
                         "       vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]\n"
                         "TREE is the folder that holds Setup_install/.\n",
                 DefaultExpiresDays, CManifest::MaxValidDays);
    return 2;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(text));
    return 1;
}

// The private key is made readable by its owner alone from the start, and never written over
// an existing file (or through a link).
int KeyGen(const QString &keyFile)
{
    const CEd25519Key key = CEd25519Key::Generate();
    const QByteArray pem = key.PrivatePem();
    if (pem.isEmpty())
        return Fail("no key could be made");
    const int fd = open(QFile::encodeName(keyFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(QString("cannot create %1: %2").arg(keyFile, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = fchmod(fd, 0600) == 0 && write(fd, pem.constData(), size_t(pem.size())) == pem.size();
    if (close(fd) != 0 || !written) {
        unlink(QFile::encodeName(keyFile).constData());
        return Fail("cannot write " + keyFile);
    }
    std::printf("%s\n", qPrintable(key.PublicLine()));
    return 0;
}

int Check(const QString &tree)
{
    const QStringList problems = CServerTreeCheck(tree).Problems();
    for (const QString &problem : problems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    if (!problems.isEmpty())
        return 1;
    std::printf("%s: ready for the installer\n", qPrintable(tree));
    return 0;
}

// The key file must be a regular file that only its owner can read or change.
QString KeyFileProblem(const QString &path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "cannot read the key file " + path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return "the key file " + path + " is not a plain file";
    if (info.st_mode & 077)
        return QString("others may read or change the key file %1 (mode %2): chmod 600 it, and make a new key if "
                       "anyone else could have read it")
            .arg(path)
            .arg(info.st_mode & 0777, 4, 8, QChar('0'));
    return QString();
}

int SignOrRefresh(const QString &command, const QString &tree, const QStringList &options)
{
    const int keyAt = options.indexOf("--key");
    const int expiresAt = options.indexOf("--expires");
    bool daysOk = expiresAt < 0;
    const int days = expiresAt < 0 ? DefaultExpiresDays : options.value(expiresAt + 1).toInt(&daysOk);
    if (keyAt < 0 || keyAt + 1 >= options.size() || !daysOk || days < 1 || options.size() != (expiresAt < 0 ? 2 : 4))
        return Usage();
    if (days > CManifest::MaxValidDays) {
        std::fprintf(stderr, "vxsetup-publish: --expires is at most %d days (installers refuse a manifest valid for "
                             "longer): publish it again with refresh instead\n",
                     CManifest::MaxValidDays);
        return 2;
    }
    const QString keyPath = options[keyAt + 1];
    const QString keyProblem = KeyFileProblem(keyPath);
    if (!keyProblem.isEmpty())
        return Fail("not signed: " + keyProblem);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail("cannot read the key file " + keyPath);
    if (command == "sign") {
        const QStringList problems = CServerTreeCheck(tree).Problems();
        if (!problems.isEmpty()) {
            for (const QString &problem : problems)
                std::fprintf(stderr, "%s\n", qPrintable(problem));
            return Fail("not signed: the tree has problems (see above)");
        }
    }
    CTreeSigner signer(tree, keyFile.readAll());
    signer.SetCounterFile(keyPath + ".serial");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString error = command == "sign" ? signer.Sign(days, now) : signer.Refresh(days, now);
    for (const QString &warning : signer.Warnings())
        std::fprintf(stderr, "vxsetup-publish: warning: %s\n", qPrintable(warning));
    if (!error.isEmpty())
        return Fail("not signed: " + error);
    std::printf("%s: serial %lld, %d items, expires %s\n", qPrintable(signer.ManifestPath()),
                static_cast<long long>(signer.Serial()), signer.ItemCount(),
                qPrintable(now.addDays(days).toString("yyyy-MM-dd HH:mm 'UTC'")));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "keygen")
        return KeyGen(args[1]);
    if (args.size() == 2 && args[0] == "check")
        return Check(args[1]);
    if (args.size() >= 2 && (args[0] == "sign" || args[0] == "refresh"))
        return SignOrRefresh(args[0], args[1], args.mid(2));
    return Usage();
}
