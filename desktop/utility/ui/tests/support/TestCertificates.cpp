/*
 * Runs openssl in a temporary folder to make a test authority and a server certificate signed by
 * it; the files last as long as the object.
 */
#include "TestCertificates.h"

#include "testsupport/TestSupport.h"

TestCertificates::TestCertificates()
{
    if (!folder.isValid())
        return;
    const auto openssl = [](const QStringList &arguments) {
        return TestSupport::runProgram(QStringLiteral("openssl"), arguments) == 0;
    };
    const QString caKey = folder.filePath(QStringLiteral("ca.key"));
    const QString request = folder.filePath(QStringLiteral("server.csr"));
    const QString extensions = folder.filePath(QStringLiteral("server.ext"));
    // The chain stops at the first failing step, so valid is true only when all succeeded. The
    // order counts: the last step needs the request and the authority's key from the two before.
    // The names stand in subjectAltName because browsers match the host against it and not against
    // the common name.
    valid = TestSupport::writeFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                               "basicConstraints=CA:FALSE\n"
                                               "extendedKeyUsage=serverAuth\n")
        && openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", authority(), "-days", "2",
                    "-subj", "/CN=Vidorra test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign"})
        && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", request, "-subj", "/CN=127.0.0.1"})
        && openssl({"x509", "-req", "-in", request, "-CA", authority(), "-CAkey", caKey, "-CAcreateserial",
                    "-out", certificate(), "-days", "2", "-extfile", extensions});
}
