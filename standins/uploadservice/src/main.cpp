// vidorra-uploadservice: the stand-in of the product's upload service.
// See README.md ("A local upload service") and UploadServer.h.
#include "UploadServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace {

// KIND:CODE[:SKIP[:TIMES]] or, without a code, KIND[:SKIP[:TIMES]].
bool parseRule(const QString &text, bool withCode, UploadServer::Rule *rule)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The index of the next unread part, which is also the number of parts consumed for the length
    // check at the end. With a code, "chunk:4001:2:1" gives code 4001, skip 2 and times 1, a rule
    // that matches the third request alone; without a code, "chunk:2:1" gives the same skip and
    // times.
    int next = 1;
    bool ok = true;
    rule->kind = parts.value(0);
    if (withCode)
        rule->code = parts.value(next++).toInt(&ok);
    // A missing code reads as an empty string, which toInt rejects, so "chunk" alone fails when a
    // code is required. The kind only has to be non-empty; an unknown one passes.
    if (!ok || rule->kind.isEmpty())
        return false;
    if (parts.size() > next)
        rule->skip = parts.value(next++).toInt(&ok);
    // Not tried once skip has failed, since a good number here would set ok back to true.
    if (ok && parts.size() > next)
        rule->times = parts.value(next++).toInt(&ok);
    // A part left over makes the rule invalid: with a code, a fifth part leaves next at 4 and the
    // size at 5. Omitted parts keep their zeros, meaning nothing skipped and no limit.
    return ok && parts.size() <= next;
}

} // namespace

// Collects and checks the options before the server object exists, then adds the optional route,
// listens and runs the event loop. Errors found here go to stderr with exit code 2, which keeps
// them apart from the event lines on stdout.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vidorra-uploadservice"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the Vidorra upload service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption bindOption(QStringLiteral("bind"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("The web-services installation file (consumer key and secret)."),
        QStringLiteral("file"));
    const QCommandLineOption storageOption(QStringLiteral("storage"), QStringLiteral("Folder for received files."),
                                           QStringLiteral("folder"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("TLS certificate (PEM): serve HTTPS."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("TLS private key (PEM)."),
                                       QStringLiteral("file"));
    const QCommandLineOption refuseOption(QStringLiteral("refuse"),
                                          QStringLiteral("Refuse requests: KIND:CODE[:SKIP[:TIMES]] (kinds: address, "
                                                         "identity, token, chunk, status, delete, signin, page, "
                                                         "update; the update document keeps its body)."),
                                          QStringLiteral("rule"));
    const QCommandLineOption dropOption(QStringLiteral("drop"),
                                        QStringLiteral("Drop the connection mid-request: KIND[:SKIP[:TIMES]]."),
                                        QStringLiteral("rule"));
    const QCommandLineOption dropReplyOption(
        QStringLiteral("drop-reply"),
        QStringLiteral("Handle the request, then close the connection without its reply: KIND[:SKIP[:TIMES]]."),
        QStringLiteral("rule"));
    const QCommandLineOption refuseAfterOption(
        QStringLiteral("refuse-after"),
        QStringLiteral("Carry the request out, then answer with a refusal: KIND:CODE[:SKIP[:TIMES]]."),
        QStringLiteral("rule"));
    const QCommandLineOption closeAfterOption(
        QStringLiteral("close-after"),
        QStringLiteral("Answer, then close the connection without announcing it: KIND[:SKIP[:TIMES]]."),
        QStringLiteral("rule"));
    const QCommandLineOption slowOption(QStringLiteral("slow"), QStringLiteral("Delay every reply."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption headerOption(QStringLiteral("reply-header"),
                                          QStringLiteral("Set (or with an empty value remove) a header of successful "
                                                         "replies: KIND:NAME=VALUE."),
                                          QStringLiteral("rule"));
    const QCommandLineOption idPrefixOption(QStringLiteral("id-prefix"), QStringLiteral("Text before upload ids."),
                                            QStringLiteral("text"));
    const QCommandLineOption updateOption(
        QStringLiteral("update-document"),
        QStringLiteral("Serve this file, read afresh at every request, as the update document at GET "
                       "/Utility/Update (404 while it is missing)."),
        QStringLiteral("file"));
    parser.addOptions({portOption, bindOption, configOption, storageOption, certOption, keyOption, refuseOption,
                       dropOption, dropReplyOption, refuseAfterOption, closeAfterOption, slowOption, headerOption, idPrefixOption, updateOption});
    // Ends the process by itself for --help or an unknown option, so the code below runs only
    // after a successful parse.
    parser.process(app);

    // Hands back the exit code besides printing, so a check can leave main with a single return
    // and the locals are still destroyed in order.
    const auto fail = [](const QString &message) {
        std::fprintf(stderr, "vidorra-uploadservice: %s\n", qPrintable(message));
        return 2;
    };
    UploadServer::Options options;
    if (!parser.isSet(configOption))
        return fail(QStringLiteral("--config FILE is needed (the consumer key and secret)"));
    {
        // A missing file yields empty values rather than an error; the test after this block
        // catches that case too.
        QSettings config(parser.value(configOption), QSettings::IniFormat);
        options.consumerKey = config.value(QStringLiteral("Consumer/key")).toString().toLatin1();
        options.consumerSecret = config.value(QStringLiteral("Consumer/secret")).toString().toLatin1();
        config.beginGroup(QStringLiteral("Accounts"));
        // Only the key names in this group become accounts, their values are not read. Without the
        // group the set stays empty, which is accepted here.
        const QStringList accounts = config.childKeys();
        options.accounts = QSet<QString>(accounts.begin(), accounts.end());
    }
    if (options.consumerKey.isEmpty() || options.consumerSecret.isEmpty())
        return fail(QStringLiteral("the configuration file holds no consumer key and secret"));
    options.storageFolder = parser.value(storageOption);
    if (options.storageFolder.isEmpty())
        return fail(QStringLiteral("--storage FOLDER is needed"));
    options.idPrefix = parser.value(idPrefixOption);
    options.delayMs = parser.value(slowOption).toInt();
    // The option may be repeated, and its rules keep their order on the command line. The first
    // malformed one ends the start before anything listens; the rule loops below work alike.
    for (const QString &text : parser.values(refuseOption)) {
        UploadServer::Rule rule;
        if (!parseRule(text, true, &rule))
            return fail(QStringLiteral("bad --refuse rule: %1").arg(text));
        options.refusals.append(rule);
    }
    for (const QString &text : parser.values(dropOption)) {
        UploadServer::Rule rule;
        if (!parseRule(text, false, &rule))
            return fail(QStringLiteral("bad --drop rule: %1").arg(text));
        options.drops.append(rule);
    }
    for (const QString &text : parser.values(refuseAfterOption)) {
        UploadServer::Rule rule;
        // Stricter than --refuse, which takes any integer: "token:404" passes there but is turned
        // down here.
        if (!parseRule(text, true, &rule) || rule.code < 1000)
            return fail(QStringLiteral("bad --refuse-after rule: %1").arg(text));
        options.refusalsAfter.append(rule);
    }
    for (const QString &text : parser.values(dropReplyOption)) {
        UploadServer::Rule rule;
        if (!parseRule(text, false, &rule))
            return fail(QStringLiteral("bad --drop-reply rule: %1").arg(text));
        options.replyDrops.append(rule);
    }
    for (const QString &text : parser.values(closeAfterOption)) {
        UploadServer::Rule rule;
        if (!parseRule(text, false, &rule))
            return fail(QStringLiteral("bad --close-after rule: %1").arg(text));
        options.closesAfter.append(rule);
    }
    for (const QString &text : parser.values(headerOption)) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // The search starts at the colon, so an equals sign within the kind is not taken for the
        // separator. For "chunk:X-A=b:c" the colon is at 5 and the equals sign at 9, giving the
        // name "X-A" and the value "b:c".
        const qsizetype equals = text.indexOf(QLatin1Char('='), colon);
        // Rejects an empty kind, an empty name and a missing separator, but lets an empty value
        // through because that asks for the header's removal.
        if (colon <= 0 || equals <= colon + 1)
            return fail(QStringLiteral("bad --reply-header rule: %1").arg(text));
        // The list is created at the first rule for a kind; further rules for it are appended.
        options.replyHeaders[text.left(colon)].append(
            {text.mid(colon + 1, equals - colon - 1).toLatin1(), text.mid(equals + 1).toUtf8()});
    }

    // Left as constructed it holds no certificate, which makes listen serve plain HTTP. --key is
    // read only when --cert is given.
    QSslConfiguration tls;
    if (parser.isSet(certOption)) {
        QFile certFile(parser.value(certOption));
        QFile keyFile(parser.value(keyOption));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the certificate or its key"));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        // Kept in a variable because a second parse may need the same text, and the file is at its
        // end after this read.
        const QByteArray keyText = keyFile.readAll();
        // QSslKey must be told the algorithm and is null when the text does not fit, so RSA is
        // tried first and elliptic curve after it.
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("the certificate or its key cannot be read"));
        tls = QSslConfiguration::defaultConfiguration();
        // The PEM file may hold intermediate certificates too; the server's own has to come first.
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        // Connecting clients are not asked for a certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    // Declared before the server so that it is destroyed after it: the server keeps a pointer to
    // it and the update route a reference.
    QTextStream events(stdout);
    UploadServer server(options);
    server.setEventStream(&events);
    if (parser.isSet(updateOption)) {
        const QString document = parser.value(updateOption);
        server.addRoute([document, &events](const UploadServer::Request &request, UploadServer::Response &response) {
            const qsizetype query = request.target.indexOf('?');
            // Returning false leaves the request to the other routes. The query is ignored, so
            // "/Utility/Update?x=1" matches as well.
            if ((query < 0 ? request.target : request.target.left(query)) != "/Utility/Update")
                return false;
            QFile file(document);
            // The method is tested first, so anything but GET gets 405 even while the file is
            // missing. Opening the file per request lets the document be replaced while the server
            // runs.
            if (request.method != "GET")
                response.status = 405;
            else if (!file.open(QIODevice::ReadOnly))
                response.status = 404;
            else {
                response.body = file.readAll();
                response.setHeader("Content-Type", "application/xml");
            }
            events << "update document " << response.status << '\n';
            events.flush();
            // A 404 or 405 counts as handled too, so no later route answers for this path.
            return true;
        });
    }
    if (!server.listen(parser.value(bindOption), quint16(parser.value(portOption).toUInt()), tls))
        return fail(QStringLiteral("cannot listen on %1:%2").arg(parser.value(bindOption), parser.value(portOption)));
    // Written only after listening has succeeded, so a program that starts this one can wait for
    // the line and learn the address from it, including the port chosen for 0.
    events << "listening " << server.baseUrl() << '\n';
    // The stream buffers its text, so without this the line could stay unseen while the event loop
    // runs.
    events.flush();
    return app.exec();
}
