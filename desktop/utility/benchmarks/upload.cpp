// Upload throughput: a 200 MB package uploaded by the recorder's upload
// manager (what the recorder runs: requests, replies, the saved queue) to the
// local stand-in service, against curl in the same run:
//  1. curl sending the same chunk requests (same headers, same bodies) one
//     after another on one kept-alive connection, which is the protocol's
//     own limit with one chunk in flight;
//  2. curl putting the whole file in one request.
// Both ratios are measured in one run, against the same server, as the best
// of three rounds of each (the stand-in keeps its files in memory). They are
// figures, not goals: on the loopback interface they follow the machine's
// load, while a user's upload time is set by the network and the protocol's
// one chunk in flight.
//
// The client runs in an event loop, as in the recorder. Where the time goes is
// printed beside the ratios: Qt's network client alone sending the same chunk
// requests made in advance (the floor of any client built on it: it hands a
// request body to its network thread piece by piece, which is why the chunks
// have a client of their own), the upload client alone (the protocol without
// the manager's bookkeeping), the same file in one PUT by Qt's client, and
// reading plus the SHA-1 digest of every chunk, which the protocol asks of the
// client (it is done for the next chunk while the service checks this one)
// and the stand-in computes again on its side before it answers.
#include "core/ApplicationSettings.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/UploadService.h"

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr qint64 PackageBytes = 200LL * 1000 * 1000;
constexpr int Rounds = 3;

// Runs the event loop until done() holds or the time is up.
template<typename Condition>
bool waitFor(Condition done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::usleep(200);
    }
    return true;
}

int fail(const char *message)
{
    std::printf("upload benchmark could not run: %s\n", message);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    setenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
    if (!getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    using namespace Quorvane;

    const QString config = folder.filePath(QStringLiteral("QvWebServices.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return fail("no configuration file");
        file.write("[Consumer]\nkey=" + QByteArray::fromStdString(WebServices::generateConsumerText()) + "\nsecret=" + QByteArray::fromStdString(WebServices::generateConsumerText())
                   + "\n[Accounts]\nbench=" + QByteArray::fromStdString(WebServices::hashAccountPassword("bench"))
                   + "\n");
    }
    setenv("QVWEBSERVICES_CONFIG", config.toLocal8Bit().constData(), 1);
    setenv("QVWEBSERVICES_LOGIN", "bench:bench", 1);
    std::u16string key, secret;
    WebServices::readInstallationConsumer(key, secret);
    WebServices::WebServicesConfiguration configuration;
    configuration.SetConsumerKey(key.c_str());
    configuration.SetConsumerSecret(secret.c_str());
    configuration.SetProductLineCode(u"VIDORRA");
    WebServices::WebServicesManager::GetInstance()->SetConfiguration(configuration);
    WebServicesUI::WebServicesUIManager::Initialize();
    auto *ui = WebServicesUI::WebServicesUIManager::GetInstance();
    ui->Login();
    (void)waitFor([ui] { return !ui->IsLoginInProgress(); }, 30000);
    if (!ui->IsLoggedIn())
        return fail("the scripted sign-in failed");

    const QString packagePath = folder.filePath(QStringLiteral("package.zip"));
    {
        QFile file(packagePath);
        if (!file.open(QIODevice::WriteOnly))
            return fail("cannot write the package");
        QByteArray block(1 << 20, '\0');
        QRandomGenerator generator(42);
        for (qint64 written = 0; written < PackageBytes; written += block.size()) {
            generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(block.size(), PackageBytes - written));
        }
    }

    // The service's files in memory where possible, each upload's removed
    // after its round: the disk's write-back then decides nothing.
    QTemporaryDir memoryFolder(QStringLiteral("/dev/shm/vidorra-bench-XXXXXX"));
    const QString storage = memoryFolder.isValid() ? memoryFolder.path() : folder.filePath(QStringLiteral("storage"));
    const auto removeStoredUploads = [&storage] {
        for (const QString &name : QDir(storage).entryList({QStringLiteral("*.zip")}, QDir::Files))
            QFile::remove(storage + QLatin1Char('/') + name);
    };
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(UPLOADSERVICE_PROGRAM),
                 {QStringLiteral("--config"), config, QStringLiteral("--storage"), storage});
    QByteArray output;
    (void)waitFor(
        [&] {
            output += server.readAllStandardOutput();
            return output.contains('\n') || server.state() == QProcess::NotRunning;
        },
        30000);
    if (!output.startsWith("listening "))
        return fail("the stand-in service did not start");
    const QString base = QString::fromLatin1(output.mid(10, output.indexOf('\n') - 10)).trimmed();
    // The recorder's upload address table is read once, from the settings.
    {
        ApplicationSettings settings;
        settings.setValue(QStringLiteral("Web/Upload"), base);
        settings.setValue(QStringLiteral("Options/keepLocalCopies"), true);
    }

    // curl: the same file in one PUT.
    QElapsedTimer curlClock;
    curlClock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                        QStringLiteral("-T"), packagePath, base + QStringLiteral("/raw/package.zip")});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        return fail("curl failed");
    const double curlMs = double(curlClock.nsecsElapsed()) / 1e6;

    const QUrl serverBase(base);

    // The recorder's client: address, token, then one chunk after another.
    // Milliseconds, or a negative number when the upload did not complete.
    const auto chunkedUpload = [&](qint64 chunkSize, qint64 *chunkCount) -> double {
        UploadService service;
        service.setUploadBaseUrl(serverBase);
        QObject package;
        QUrl uploadUrl;
        QString token;
        QFile file(packagePath);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        qint64 nextChunk = 1;
        QEventLoop loop;
        bool complete = false;
        QObject::connect(&service, &UploadService::uploadUrlReceived, [&](const QUrl &url, const QString &, QObject *) {
            uploadUrl = url;
            service.getUploadToken(url, QStringLiteral("bench"), QString(), QFileInfo(packagePath), chunkSize,
                                   &package);
        });
        QObject::connect(&service, &UploadService::uploadTokenReceived,
                         [&](const QUrl &, const QString &received, const QString &, const QUrl &, const QUrl &,
                             const QUrl &, QObject *) {
                             token = received;
                             service.sendChunk(uploadUrl, token, nextChunk, chunkSize, &file, &package);
                         });
        QObject::connect(&service, &UploadService::sendChunkSucceeded, [&](const QUrl &, int, bool done, QObject *) {
            if (done) {
                complete = true;
                loop.quit();
            } else {
                service.sendChunk(uploadUrl, token, ++nextChunk, chunkSize, &file, &package);
            }
        });
        const auto failure = [&](auto &&...) { loop.quit(); };
        QObject::connect(&service, &UploadService::uploadUrlFailed, failure);
        QObject::connect(&service, &UploadService::uploadTokenFailed, failure);
        QObject::connect(&service, &UploadService::sendChunkFailed, failure);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        service.getUploadUrl(&package);
        loop.exec();
        *chunkCount = nextChunk;
        return complete ? double(clock.nsecsElapsed()) / 1e6 : -1;
    };

    // A new upload at the service: its address and token (empty on failure).
    const auto newUpload = [&](QUrl *uploadUrl, QString *token) {
        UploadService service;
        service.setUploadBaseUrl(serverBase);
        QObject package;
        QEventLoop loop;
        QObject::connect(&service, &UploadService::uploadUrlReceived, [&](const QUrl &url, const QString &, QObject *) {
            *uploadUrl = url;
            service.getUploadToken(url, QStringLiteral("bench"), QString(), QFileInfo(packagePath),
                                   UploadService::defaultChunkSize, &package);
        });
        QObject::connect(&service, &UploadService::uploadTokenReceived,
                         [&](const QUrl &, const QString &received, const QString &, const QUrl &, const QUrl &,
                             const QUrl &, QObject *) {
                             *token = received;
                             loop.quit();
                         });
        const auto failure = [&](auto &&...) { loop.quit(); };
        QObject::connect(&service, &UploadService::uploadUrlFailed, failure);
        QObject::connect(&service, &UploadService::uploadTokenFailed, failure);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        service.getUploadUrl(&package);
        loop.exec();
        return !token->isEmpty();
    };

    // curl: the same chunk requests, one after another on one connection.
    // Each chunk is a file of its own (curl sends whole files); the chunks
    // and their digests are made once, before any clock starts.
    const QString chunkFolder = folder.filePath(QStringLiteral("chunks"));
    QDir().mkpath(chunkFolder);
    QList<QByteArray> digests;
    {
        QFile source(packagePath);
        if (!source.open(QIODevice::ReadOnly))
            return fail("cannot split the package into chunks");
        for (qint64 first = 0; first < PackageBytes; first += UploadService::defaultChunkSize) {
            const QByteArray data = source.read(UploadService::defaultChunkSize);
            QFile chunk(QStringLiteral("%1/%2").arg(chunkFolder).arg(digests.size() + 1, 6, 10, QLatin1Char('0')));
            if (!chunk.open(QIODevice::WriteOnly) || chunk.write(data) != data.size())
                return fail("cannot write a chunk");
            digests.append(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
        }
    }
    const qint64 chunkCount = digests.size();
    // Milliseconds for curl's chunk requests of one upload; negative when
    // the upload did not complete.
    const auto curlChunkUpload = [&]() -> double {
        QUrl uploadUrl;
        QString uploadToken;
        if (!newUpload(&uploadUrl, &uploadToken))
            return -1;
        const QString curlConfig = folder.filePath(QStringLiteral("chunks.curl"));
        QFile config(curlConfig);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        QTextStream out(&config);
        const QByteArray token = uploadToken.toUtf8().toPercentEncoding();
        for (qint64 index = 1; index <= chunkCount; ++index) {
            const qint64 first = (index - 1) * UploadService::defaultChunkSize;
            const qint64 last = std::min(first + UploadService::defaultChunkSize, PackageBytes) - 1;
            if (index > 1)
                out << "next\n";
            out << "url = \"" << uploadUrl.toString(QUrl::FullyEncoded) << "\"\n"
                << "upload-file = \"" << QStringLiteral("%1/%2").arg(chunkFolder).arg(index, 6, 10, QLatin1Char('0'))
                << "\"\n"
                << "output = \"/dev/null\"\n"
                << "write-out = \"%{http_code}\\n\"\n"
                << "header = \"X-Upload-Token: " << token << "\"\n"
                << "header = \"X-Upload-Chunk-Hash: " << digests.at(index - 1) << "\"\n"
                << "header = \"Content-Type: application/octet-stream\"\n"
                << "header = \"X-Upload-Chunk-Index: " << index << "\"\n"
                << "header = \"Content-Range: " << first << '-' << last << '/' << PackageBytes << "\"\n"
                << "header = \"Expect:\"\n"; // no wait for "100 Continue": the recorder sends none
        }
        out.flush();
        config.close();
        QElapsedTimer clock;
        clock.start();
        QProcess curlChunks;
        curlChunks.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-K"), curlConfig});
        if (!curlChunks.waitForFinished(600000) || curlChunks.exitCode() != 0)
            return -1;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const QList<QByteArray> codes = curlChunks.readAllStandardOutput().trimmed().split('\n');
        if (codes.size() != chunkCount || codes.last() != "201" || codes.count("206") != chunkCount - 1)
            return -1;
        return ms;
    };

    // Qt's network client alone: the same chunk requests, bodies and digests
    // made before the clock starts, one after another through one
    // QNetworkAccessManager as the upload client made them. Its best is the
    // floor of any client built on it. Milliseconds; negative on failure.
    QList<QByteArray> chunkBodies;
    {
        QFile source(packagePath);
        if (!source.open(QIODevice::ReadOnly))
            return fail("cannot read the package");
        while (!source.atEnd())
            chunkBodies.append(source.read(UploadService::defaultChunkSize));
    }
    const auto qtChunkUpload = [&]() -> double {
        QUrl uploadUrl;
        QString uploadToken;
        if (!newUpload(&uploadUrl, &uploadToken))
            return -1;
        QNetworkAccessManager network;
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        const QByteArray token = uploadToken.toUtf8().toPercentEncoding();
        qint64 index = 0;
        bool complete = false;
        QEventLoop loop;
        std::function<void()> sendNext = [&] {
            ++index;
            const qint64 first = (index - 1) * UploadService::defaultChunkSize;
            const qint64 last = std::min(first + UploadService::defaultChunkSize, PackageBytes) - 1;
            QNetworkRequest request(uploadUrl);
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
            request.setRawHeader("X-Upload-Token", token);
            request.setRawHeader("X-Upload-Chunk-Hash", digests.at(index - 1));
            request.setRawHeader("Content-Type", "application/octet-stream");
            request.setRawHeader("X-Upload-Chunk-Index", QByteArray::number(index));
            request.setRawHeader("Content-Range", QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                                      + QByteArray::number(PackageBytes));
            QNetworkReply *reply = network.put(request, chunkBodies.at(index - 1));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                reply->deleteLater();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 206 && index < chunkCount) {
                    sendNext();
                    return;
                }
                complete = status == 201 && index == chunkCount;
                loop.quit();
            });
        };
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        sendNext();
        loop.exec();
        return complete ? double(clock.nsecsElapsed()) / 1e6 : -1;
    };

    // The recorder: its upload manager takes a queued package from the
    // status request through every chunk to the completion. Milliseconds,
    // negative when the upload did not complete.
    const auto managerUpload = [&]() -> double {
        ApplicationSettings().remove(QStringLiteral("Packages"));
        UploadManager manager;
        UploadPackage *package = manager.createPackage();
        package->setDirectoryPath(folder.path());
        package->setPackagePath(packagePath);
        package->setPackageSize(PackageBytes);
        package->setTitle(QStringLiteral("bench"));
        package->setState(UploadPackage::readyToUpload);
        if (!manager.addPackage(package))
            return -1;
        // In an event loop, as the recorder runs (see above).
        QEventLoop loop;
        QObject::connect(package, &UploadPackage::stateChanged, &loop, [package, &loop] {
            if (package->state() == UploadPackage::uploadComplete || package->state() == UploadPackage::uploadFailed)
                loop.quit();
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        manager.uploadQueuedPackage();
        loop.exec();
        return package->state() == UploadPackage::uploadComplete ? double(clock.nsecsElapsed()) / 1e6 : -1;
    };

    // Rounds of both, one after the other; the best of each counts, so that
    // a moment of load on a shared machine does not decide the ratio.
    double curlChunksMs = -1;
    double qtChunksMs = -1;
    double managerMs = -1;
    for (int round = 0; round < Rounds; ++round) {
        removeStoredUploads();
        const double curlRound = curlChunkUpload();
        if (curlRound < 0)
            return fail("curl's chunk requests did not complete the upload");
        removeStoredUploads();
        const double qtRound = qtChunkUpload();
        if (qtRound < 0)
            return fail("Qt's client did not complete the upload");
        qtChunksMs = qtChunksMs < 0 ? qtRound : std::min(qtChunksMs, qtRound);
        const double managerRound = managerUpload();
        if (managerRound < 0)
            return fail("the recorder's upload did not complete");
        std::printf("round %d: curl's chunk requests %.0f ms, Qt's client alone %.0f ms, recorder %.0f ms\n",
                    round + 1, curlRound, qtRound, managerRound);
        removeStoredUploads();
        curlChunksMs = curlChunksMs < 0 ? curlRound : std::min(curlChunksMs, curlRound);
        managerMs = managerMs < 0 ? managerRound : std::min(managerMs, managerRound);
    }
    QDir(chunkFolder).removeRecursively();

    qint64 chunks = 0;
    const double uploadMs = chunkedUpload(UploadService::defaultChunkSize, &chunks);
    if (uploadMs < 0)
        return fail("the upload client's chunked upload did not complete");

    // The same Qt network client, the whole file in one PUT to the same place curl put it.
    double qtPutMs = -1;
    {
        QNetworkAccessManager network;
        QFile body(packagePath);
        if (body.open(QIODevice::ReadOnly)) {
            QNetworkRequest request(QUrl(base + QStringLiteral("/raw/package.zip")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
            QEventLoop loop;
            QElapsedTimer clock;
            clock.start();
            QNetworkReply *reply = network.put(request, &body);
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            if (reply->error() == QNetworkReply::NoError)
                qtPutMs = double(clock.nsecsElapsed()) / 1e6;
            reply->deleteLater();
        }
    }

    // Reading and digesting every chunk, as the client does before each PUT.
    double digestMs = -1;
    {
        QFile chunkFile(packagePath);
        if (chunkFile.open(QIODevice::ReadOnly)) {
            QElapsedTimer clock;
            clock.start();
            while (!chunkFile.atEnd())
                (void)QCryptographicHash::hash(chunkFile.read(UploadService::defaultChunkSize),
                                               QCryptographicHash::Sha1);
            digestMs = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    server.terminate();
    server.waitForFinished(10000);

    const double perChunk = double(chunkCount);
    std::printf("curl, %lld chunk requests one after another on one connection: %.0f ms (%.2f ms a chunk)\n",
                static_cast<long long>(chunkCount), curlChunksMs, curlChunksMs / perChunk);
    std::printf("curl, one PUT of %lld bytes: %.0f ms\n", static_cast<long long>(PackageBytes), curlMs);
    std::printf("recorder's upload manager, %lld chunks of %lld bytes: %.0f ms (%.2f ms a chunk)\n",
                static_cast<long long>(chunkCount), static_cast<long long>(UploadService::defaultChunkSize),
                managerMs, managerMs / perChunk);
    std::printf("Qt's network client alone, the same chunk requests made in advance: %.0f ms (%.2f ms a chunk, "
                "%.2fx curl)\n",
                qtChunksMs, qtChunksMs / perChunk, qtChunksMs / curlChunksMs);
    std::printf("upload client alone, the same chunks: %.0f ms (%.2f ms a chunk)\n", uploadMs,
                uploadMs / double(chunks));
    std::printf("Qt network client, the same file in one PUT: %.0f ms (%.2fx curl)\n", qtPutMs, qtPutMs / curlMs);
    std::printf("reading and SHA-1 of every chunk (client side; the service digests again): %.0f ms (%.2f ms a chunk)\n",
                digestMs, digestMs / perChunk);
    const double chunkRatio = managerMs / curlChunksMs;
    const double putRatio = managerMs / curlMs;
    std::printf("recorder / curl's chunk requests = %.2fx\n", chunkRatio);
    std::printf("recorder / curl's one PUT = %.2fx\n", putRatio);
    return 0;
}
