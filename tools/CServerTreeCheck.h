#pragma once

#include <QString>
#include <QStringList>

class CZipReader;

// Checks a server tree (the folder that holds "Setup_install/") as the installer will use it:
// every brand folder has its brand file, ".cfg" file, logo and icons; "Versions.ini" names
// known applications only; every package any choice on any platform queues is there, is a ZIP
// that reads to its end and holds the top-level names the installer relies on, and whose
// entries pass the extractor's own check (names, methods, encryption, links, names Windows
// refuses, macOS metadata, the programs of macOS bundles, paths deeper than a Windows package may
// have below the install folder); nothing in the tree is a link. Each problem is one line,
// naming the path below "Setup_install/".
// Only the packages and icons of the chosen platforms ("Lin", "Mac", "Win") are required.
class CServerTreeCheck
{
public:
    CServerTreeCheck(const QString &tree, const QStringList &platforms);

    // The platforms whose folder (Lin/, Mac/, Win/) the tree holds.
    static QStringList PresentPlatforms(const QString &tree);

    QStringList Problems();

private:
    void CheckVersions();
    void CheckBrand(const QString &key);
    void CheckLinks();
    void CheckPackage(const QString &path, const QStringList &topLevelNames);
    void CheckEntries(const QString &path, CZipReader &zip);
    bool Require(const QString &path);
    void Problem(const QString &path, const QString &what);

    bool ForChosenPlatform(const QString &path) const;

    QString m_root;  // TREE/Setup_install
    QStringList m_platforms;
    QStringList m_problems;
    QStringList m_checkedPackages;
};
