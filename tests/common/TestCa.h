#pragma once

#include <QString>
#include <QTemporaryDir>

// A certificate authority of its own, made with openssl in a private folder, and a server
// certificate it signed for 127.0.0.1, localhost and files.vxsetup.test (a name the proxy tests
// give 127.0.0.1). Nothing trusts it unless told to: a client
// that checks certificates refuses the server, one that trusts CaCertificate() accepts it.
class TestCa
{
public:
    bool Create();
    QString CaCertificate() const { return m_dir.filePath("ca.crt"); }
    QString ServerCertificate() const { return m_dir.filePath("server.crt"); }
    QString ServerKey() const { return m_dir.filePath("server.key"); }
    QString ErrorText() const { return m_error; }

private:
    bool RunOpenssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};
