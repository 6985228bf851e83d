#pragma once

#include "NginxServer.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The sample file server tree, written by the project's own generator into a private folder,
// signed with the repository's test key and served by a real nginx on 127.0.0.1.
class SampleServer
{
public:
    bool Start();
    QString Error() const { return m_error; }
    QString BaseUrl() const { return m_nginx->BaseUrl(); }  // "http://127.0.0.1:PORT/"
    QString SetupUrl() const { return BaseUrl() + "Setup_install/"; }
    QStringList AccessLog() const { return m_nginx->AccessLog(); }
    QString TreeDir() const { return m_root.path() + "/Setup_install"; }  // what SetupUrl serves
    QString RootDir() const { return m_root.path(); }  // the folder that holds Setup_install/
    bool WriteTree();  // (again): undoes what a test changed in the tree
    bool Sign();       // (again), with the test key: after a test changed the tree on purpose

private:
    static QString TestKeyFile();

    QTemporaryDir m_root;
    std::unique_ptr<NginxServer> m_nginx;
    QString m_error;
};
