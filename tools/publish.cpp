// The publisher's tool (installed as vxsetup-publish), run on the server tree before it goes
// online:
//   vxsetup-publish keygen KEYFILE                     a key pair; prints the public key line
//   vxsetup-publish check TREE [--platforms LIST]      what the installer would miss or refuse
//   vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--platforms LIST]
// TREE is the folder that holds "Setup_install/"; LIST names platforms (lin,mac,win), by default
// those whose folder the tree holds. Exit codes: 0 done, 1 a problem (named on standard error),
// 2 a wrong command line (named, with the usage).
#include "download/CEd25519Key.h"
#include "tools/CServerTreeCheck.h"
#include "tools/CSetupTrustCheck.h"
#include "tools/CSignedTreeDiff.h"
#include "tools/CTreeSigner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int DefaultExpiresDays = 90;

const char *const UsageText = "usage: vxsetup-publish keygen KEYFILE\n"
                              "       vxsetup-publish check TREE [--platforms LIST]\n"
                              "       vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--platforms LIST]\n"
                              "       vxsetup-publish --help\n"
                              "TREE is the folder that holds Setup_install/. LIST names the platforms to check,\n"
                              "from lin, mac and win (for example lin,win); by default those whose folder\n"
                              "(Lin/, Mac/, Win/) the tree holds. DAYS: how long the signature is good for\n"
                              "(default %d).\n";

int Help()
{
    std::printf(UsageText, DefaultExpiresDays);
    return 0;
}

int Usage(const QString &error)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(error));
    std::fprintf(stderr, UsageText, DefaultExpiresDays);
    return 2;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(text));
    return 1;
}

void PrintLines(FILE *stream, const QStringList &lines, const char *prefix = "")
{
    for (const QString &line : lines)
        std::fprintf(stream, "%s%s\n", prefix, qPrintable(line));
}

// A command's options: "--name VALUE" pairs among the known names.
struct Options
{
    QMap<QString, QString> values;
    QString error;  // the first fault, in words
};

Options ParseOptions(const QStringList &args, const QStringList &known)
{
    Options options;
    for (int i = 0; i < args.size() && options.error.isEmpty(); i += 2) {
        if (!known.contains(args[i]))
            options.error = "unknown option '" + args[i] + "'";
        else if (i + 1 >= args.size() || args[i + 1].startsWith("--"))
            options.error = args[i] + " needs a value";
        else if (options.values.contains(args[i]))
            options.error = args[i] + " is given twice";
        else
            options.values.insert(args[i], args[i + 1]);
    }
    return options;
}

// "lin,win" → {"Lin", "Win"}; without the option, the platforms the tree holds.
QString Platforms(const Options &options, const QString &tree, QStringList *platforms)
{
    if (!options.values.contains("--platforms")) {
        *platforms = CServerTreeCheck::PresentPlatforms(tree);
        return QString();
    }
    const QMap<QString, QString> names = {{"lin", "Lin"}, {"mac", "Mac"}, {"win", "Win"}};
    for (const QString &name : options.values["--platforms"].split(',')) {
        if (!names.contains(name))
            return "--platforms: '" + name + "' is not a platform (lin, mac, win)";
        if (!platforms->contains(names[name]))
            *platforms << names[name];
    }
    return QString();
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

// The tree's content, then, once it is signed, what changed since and whether each setup
// program in it trusts the key that signed it.
int Check(const QString &tree, const QStringList &args)
{
    const Options options = ParseOptions(args, {"--platforms"});
    QStringList platforms;
    const QString error = options.error.isEmpty() ? Platforms(options, tree, &platforms) : options.error;
    if (!error.isEmpty())
        return Usage(error);
    QStringList problems = CServerTreeCheck(tree, platforms).Problems();
    CSignedTreeDiff signedTree(tree);
    const bool isSigned = signedTree.Load();
    if (isSigned)
        problems << signedTree.Problems(QDateTime::currentDateTimeUtc());
    CSetupTrustCheck trust(tree, platforms);
    trust.Run(isSigned ? signedTree.KeyId() : QByteArray(), signedTree.Text(), signedTree.Signature());
    problems << trust.Problems();
    PrintLines(stdout, trust.Notes());
    PrintLines(stderr, trust.Warnings(), "warning: ");
    PrintLines(stderr, problems);
    if (!problems.isEmpty())
        return 1;
    if (isSigned)
        std::printf("%s: ready for the installer (%s; serial %lld)\n", qPrintable(tree),
                    qPrintable(platforms.join(", ")), static_cast<long long>(signedTree.Serial()));
    else
        std::printf("%s: ready to be signed (%s; not signed yet)\n", qPrintable(tree), qPrintable(platforms.join(", ")));
    return 0;
}

int Sign(const QString &tree, const QStringList &args)
{
    const Options options = ParseOptions(args, {"--key", "--expires", "--platforms"});
    QStringList platforms;
    QString error = options.error.isEmpty() ? Platforms(options, tree, &platforms) : options.error;
    bool daysOk = true;
    const QString daysText = options.values.value("--expires", QString::number(DefaultExpiresDays));
    const int days = daysText.toInt(&daysOk);
    if (error.isEmpty() && (!daysOk || days < 1))
        error = "--expires needs a whole number of days from 1 on, not '" + daysText + "'";
    if (error.isEmpty() && !options.values.contains("--key"))
        error = "sign needs --key KEYFILE (the private key vxsetup-publish keygen wrote)";
    if (!error.isEmpty())
        return Usage(error);
    QFile keyFile(options.values["--key"]);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail("cannot read the key file " + keyFile.fileName());
    if (keyFile.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        std::fprintf(stderr, "vxsetup-publish: warning: others may read the key file %s (chmod 600 it)\n",
                     qPrintable(keyFile.fileName()));
    const QStringList problems = CServerTreeCheck(tree, platforms).Problems();
    if (!problems.isEmpty()) {
        PrintLines(stderr, problems);
        return Fail("not signed: the tree has problems (see above)");
    }
    CTreeSigner signer(tree, keyFile.readAll());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    error = signer.Sign(days, now);
    if (!error.isEmpty())
        return Fail("not signed: " + error);
    std::printf("%s/Setup_install/Manifest.txt: serial %lld, %d items, expires %s\n", qPrintable(tree),
                static_cast<long long>(signer.Serial()), signer.ItemCount(),
                qPrintable(now.addDays(days).toString("yyyy-MM-dd HH:mm 'UTC'")));
    return 0;
}

int Run(const QStringList &args)
{
    const QString command = args.value(0);
    if (command.isEmpty())
        return Usage("no command given");
    if (command == "--help" || command == "-h" || command == "help")
        return Help();
    if (command != "keygen" && command != "check" && command != "sign")
        return Usage("unknown command '" + command + "'");
    const QString operand = command == "keygen" ? "KEYFILE" : "TREE";
    if (args.size() < 2 || args[1].startsWith("--"))
        return Usage(command + " needs " + operand);
    if (command == "keygen")
        return args.size() == 2 ? KeyGen(args[1]) : Usage("keygen takes KEYFILE alone");
    if (command == "check")
        return Check(args[1], args.mid(2));
    return Sign(args[1], args.mid(2));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return Run(app.arguments().mid(1));
}
