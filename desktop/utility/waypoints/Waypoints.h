#pragma once

#include <QFile>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class Client;
class QPixmap;
class QXmlStreamAttributes;
class QXmlStreamWriter;
struct ApplicationInfo;
struct ProductEntry;

// The waypoint record of the recording in progress. For each recording it
// writes "waypoints_capture.xml" into the session folder: the recording
// events, the client waypoints that fall into the recording (rebased onto the
// recording's clock, images stored as numbered files beside it), a "Products"
// waypoint whenever the product in front changes and, at completion, one
// "product" element per product that was in front. Waypoints of the
// recording's span that arrive after completion go to
// "waypoints_capture_extra.xml". It also keeps a record per product heard of,
// from the clients' product waypoints and from the application watcher.
//
// Driven by the main window and the Server through the slots below (direct
// connections). GUI thread only; no locks (product identification runs on
// pool threads that touch no member).
class Waypoints : public QObject
{
    Q_OBJECT

public:
    // Image files a pipe client names are taken only up to this size.
    static constexpr qint64 maxImageFileBytes = 32 * 1024 * 1024;

    // Milliseconds on the recorder's 64-bit tick clock.
    using TickClock = std::function<quint64()>;

    explicit Waypoints(QObject *parent = nullptr);
    ~Waypoints() override;

    // The session folder of the next recording; call before recordingStarted.
    void setDirectoryPath(const QString &path);
    const QString &directoryPath() const { return sessionFolder; }
    // The image files (names without folder) written during the recording.
    const QStringList &imageFilePaths() const { return imageFiles; }

    // Full paths of "waypoints_capture.xml", "waypoints_capture_extra.xml" and
    // "waypoints.xml" of the current recording; empty before the first start.
    QString rawWaypointsPath() const { return captureFile.fileName(); }
    QString rawExtraWaypointsPath() const { return extraFile.fileName(); }
    QString waypointsPath() const { return finalFile.fileName(); }

    // Replaces the clock (TimeUtils::tickCount64 by default); for tests.
    void setTickClock(TickClock clock);
    // Replaces the product-identification helper program; for tests.
    void setProductHelperProgram(const QString &program) { productHelperProgram = program; }

    // A client's 32-bit tick moved onto the 64-bit clock reading now: whole
    // wraps are added while the stamp lies 2^31 ms or more below now.
    static quint64 rebaseTick(quint64 timestamp, quint64 now);

public slots:
    void clientConnected(Client *client);
    void clientDisconnected(Client *client);
    // One waypoint report of a client: the waypoint element as XML text.
    void clientReportedWaypoint(Client *client, const QString &text);
    void foregroundApplicationChanged(const ApplicationInfo *info);

    // Called directly by the main window after setDirectoryPath.
    void recordingStarted();
    void recordingPaused();
    void recordingResumed();
    void recordingStopped();
    // The same, for the instant (ms of the tick clock) at which the
    // recording was started, paused, resumed or stopped: the one the other
    // files of the recording keep time from.
    void recordingStartedAt(quint64 tickMs);
    void recordingPausedAt(quint64 tickMs);
    void recordingResumedAt(quint64 tickMs);
    void recordingStoppedAt(quint64 tickMs);
    void recordingCompleted();
    // Both end the extra file when folderPath is the current session folder.
    void recordingFinalized(const QString &folderPath);
    void recordingDeleted(const QString &folderPath);

private:
    class ReportReader;

    quint64 now() const;
    qint64 sinceStart(quint64 tickMs) const;

    bool openCaptureFiles();
    bool openExtraFile();
    bool startDocument(QFile &file);
    void closeFiles();
    void resetProducts();
    void writeEvent(const QString &name, quint64 tickMs);

    QString nextImageFileName(const QString &extension) const;
    QString writeImageData(const QString &extension, const QByteArray &data);
    // Stores an image file a pipe client named, re-encoded as PNG; empty when
    // the file is not an acceptable image or cannot be written.
    QString copyImageFile(const QString &sourcePath);
    QString saveImage(const QString &extension, const QPixmap &pixmap);
    // A regular file of at most maxImageFileBytes that decodes as an image.
    static QImage readImageFile(const QString &path);

    // Product identification may wait half a minute for its helper program,
    // so it runs on a pool thread. Results are applied in the order the
    // lookups began, as if each had been read at once: a value the client
    // sets after a lookup began stays, and a lookup begun only because no
    // master was known yet is dropped when an earlier one finds one.
    // Completion waits for the lookups still running.
    struct ProductLookup;
    void lookUpProductIdentification(const QString &path, ProductEntry *entry, bool onlyIfUnidentified);
    void applyFinishedLookups(bool waitForAll);
    void setProductAttribute(ProductEntry *entry, const QString &name, const QString &value);
    void forgetLookupsOf(const ProductEntry *entry);
    void writeProductsWaypoint(ProductEntry *entry);
    void writeProducts();
    void writeProduct(ProductEntry *entry);
    ProductEntry *makeEntry(qint64 productId, qint64 processId);
    void makeCurrent(ProductEntry *entry);

    QMap<qint64, ProductEntry *> products;
    QMap<qint64, qint64> productIdByProcessId;
    QSet<qint64> usedProductIds;
    bool recording = false;
    bool paused = false;
    bool stopped = false;
    quint64 startTime = 0;
    quint64 stopTime = 0;
    ProductEntry *currentProduct = nullptr;
    ProductEntry *lastWrittenProduct = nullptr;
    QString sessionFolder;
    QFile captureFile;
    QFile extraFile;
    QFile finalFile;
    std::unique_ptr<QXmlStreamWriter> writer;
    QStringList imageFiles;
    TickClock tickClock;
    QString productHelperProgram;
    std::deque<std::unique_ptr<ProductLookup>> lookups;
};
