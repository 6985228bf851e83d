#include "install/WindowsFileName.h"

#include <QRegularExpression>

namespace {

const QString RefusedCharacters = "\"<>|?*:/\\";

// Windows counts the superscript digits as digits of COM and LPT port names too.
bool IsDeviceName(const QString &name)
{
    static const QRegularExpression device("^(CON|PRN|AUX|NUL|(COM|LPT)[1-9\\x{00B9}\\x{00B2}\\x{00B3}])$",
                                           QRegularExpression::CaseInsensitiveOption);
    // The device is meant whatever follows its name's first dot, and spaces before the dot count not.
    QString base = name.left(name.indexOf('.'));
    while (base.endsWith(' '))
        base.chop(1);
    return device.match(base).hasMatch();
}

}  // namespace

QString WindowsNameProblem(const QString &name)
{
    if (name.isEmpty())
        return "the name is empty";
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return "the name has a control character";
        if (RefusedCharacters.contains(c))
            return QString("the name has the character %1").arg(c);
    }
    if (name.endsWith('.') || name.endsWith(' '))
        return "the name ends with a dot or a space";
    if (IsDeviceName(name))
        return "the name is a device name on Windows";
    return QString();
}
