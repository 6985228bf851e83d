#include "TestCa.h"

#include <QProcess>

bool TestCa::Create()
{
    if (!m_dir.isValid()) {
        m_error = "no temporary folder: " + m_dir.errorString();
        return false;
    }
    const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"};
    return RunOpenssl(QStringList{"req", "-x509", "-subj", "/CN=vxsetup test CA", "-keyout", m_dir.filePath("ca.key"),
                                  "-out", CaCertificate()}
                      + newKey)
           && RunOpenssl(QStringList{"req", "-x509", "-subj", "/CN=127.0.0.1", "-keyout", ServerKey(), "-out",
                                     ServerCertificate(), "-CA", CaCertificate(), "-CAkey", m_dir.filePath("ca.key"),
                                     "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:files.vxsetup.test", "-addext",
                                     "basicConstraints=critical,CA:FALSE", "-addext", "extendedKeyUsage=serverAuth"}
                         + newKey);
}

bool TestCa::RunOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", arguments);
    const bool ok = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
                    && openssl.exitCode() == 0;
    if (!ok)
        m_error = "openssl " + arguments.join(' ') + ": " + openssl.errorString() + "\n"
                  + QString::fromLocal8Bit(openssl.readAll());
    return ok;
}
