#include "SampleServer.h"

#include "tools/CTreeSigner.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

bool SampleServer::Start()
{
    if (!WriteTree())
        return false;
    m_nginx = std::make_unique<NginxServer>(m_root.path());
    if (!m_nginx->Start()) {
        m_error = m_nginx->ErrorText();
        return false;
    }
    return true;
}

bool SampleServer::WriteTree()
{
    const QString binary = qEnvironmentVariable("VX_BINARY_DIR");
    QProcess tool;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // Signed with the test key the build's program trusts.
    const QString key = TestKeyFile();
    tool.start(binary + "/tools/sample_repo", {m_root.path(), "--setup", binary + "/setup_win_solvane", "--sign", key});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        m_error = "sample_repo failed: " + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    // nginx's workers may run as another user: the tree must be readable to all.
    return QProcess::execute("chmod", {"-R", "a+rX", m_root.path()}) == 0;
}

QString SampleServer::TestKeyFile()
{
    return qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/test-signing-key.pem";
}

bool SampleServer::Sign()
{
    QFile key(TestKeyFile());
    CTreeSigner signer(m_root.path(), key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray());
    signer.SetSerial(1);  // as sample_repo signs it
    m_error = signer.Sign(1, QDateTime::currentDateTimeUtc());
    return m_error.isEmpty() && QProcess::execute("chmod", {"-R", "a+rX", m_root.path()}) == 0;
}
