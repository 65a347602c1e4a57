#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// Finds out whether the web site offers a newer recorder and prompts the user
// to download it. The update document is fetched from the web address
// table's Update address; what it offers for this platform is compared with
// the recorder's own version, and the findings and the times of the last
// check, response and prompt are kept under "Update/" in the settings.
// Automatic checks reach the network at most once per calendar day and not
// at all while an update is known; the prompt comes at most once per day
// unless the user asks.
//
// The document is outside input: it is read with a bounded size, anything
// not well-formed gives no update, and only an http or https installer
// address is ever opened.
//
// GUI thread only; the request is asynchronous.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // The recorder's own version.
    static constexpr int ownMajor = 3;
    static constexpr int ownMinor = 6;
    static constexpr int ownRevision = 0;
    static constexpr int ownBuild = 3600;
    // A larger reply is no update document.
    static constexpr qint64 maximumDocumentBytes = 1024 * 1024;
    // Without any byte moving for this long the request fails.
    static constexpr int transferTimeoutMs = 60000;

    explicit UpdateChecker(QObject *parent = nullptr);

    // Where the document comes from; the web address table's by default.
    void setUpdateUrl(const QUrl &url) { updateUrl = url; }

    bool isUpdateKnown() const { return foundUpdate; }
    QUrl installerAddress() const { return installerUrl; }
    QString message() const { return updateMessage; }
    QDateTime lastCheckTime() const { return lastCheck; }

    // How the prompt's "Download" hands an http or https installer address
    // on (the desktop's browser by default; tests replace it).
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { urlOpener = std::move(opener); }

public slots:
    void checkForUpdate(bool userAsked = false);
    void showUpdateMessage(QWidget *parent = nullptr);
    void updateReplyReceived();
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

signals:
    // An update is known and the user should be prompted.
    void updateFound();
    // A reply was handled (or the request failed); after updateFound.
    void checkFinished();

private:
    bool isUpdateNewer();
    bool isInstallerNewer() const;
    void clearUpdateInfo();
    void parseUpdateReply(QIODevice *reply);
    void parseUpdateDocument(const QByteArray &document);
    void loadSettings();
    void saveSettings() const;
    QWidget *parentWidget() const;

    QNetworkAccessManager *network = nullptr;
    QUrl updateUrl;
    std::function<bool(const QUrl &)> urlOpener;

    bool foundUpdate = false;
    QDateTime installerDate;
    QUrl installerUrl;
    QDateTime lastCheck;
    QDateTime lastPrompt;
    QDateTime lastResponse;
    QString updateMessage;
    int versionMajor = 0;
    int versionMinor = 0;
    int versionRevision = 0;
    int versionBuild = 0;
    bool userAsked = false;
    QString platform;
};
