/*
 * Declares the calls through which a host program drives the recorder and reports what its user
 * does, as static members with no object to create. An event is a heap-made waypoint: a factory
 * returns it, further calls may complete it or hang attributes on it, and waypointReached sends
 * and destroys it. The caller therefore holds the pointer from the factory up to that call and
 * must not touch it, or attributes reached through it, afterwards. Nothing here throws by
 * contract; failures of the control calls come back as an Error.
 */
#pragma once

#include "tessaline/Error.h"
#include "tessaline/Export.h"
#include "tessaline/FacadeObserver.h"
#include "tessaline/String.h"
#include "tessaline/ValueTypes.h"
#include "tessaline/Variant.h"

namespace Tessaline {

// Declarations are enough here because both classes appear only as pointers; code that reads or
// changes their members needs their own headers as well.
class Attribute;
class Waypoint;

// The library's entry: start-up and clean-up, recorder control, observers,
// the clock and the waypoint factories. Static members only; any thread may
// call them. Observer calls arrive on the library's own threads.
class TESSALINE_API Facade {
public:
    Facade() = delete;

    // Success is 0, so an Error used as a condition is true on failure, the opposite of the bool
    // queries such as isInitialized. Compare with NoError to keep the two apart.
    static Error initialize();
    static Error cleanup();
    static bool isInitialized();

    static Error startCapture();
    static Error pauseCapture();
    static Error resumeCapture();
    static Error stopCapture();
    static Error showUtility();
    static Error openWebsite();
    static Error openFAQ();

    // The answers describe the moment of the call. Another thread may change the capture before
    // the caller acts on one, so the Error of the control call that follows still has to be
    // checked.
    static bool isCapturing();
    static bool isCapturePaused();
    static bool canStartCapture();
    static bool canPauseCapture();
    static bool canResumeCapture();
    static bool canStopCapture();

    // Since calls arrive on other threads, an observer must be fully constructed before it is
    // added, and data it shares with the host's threads needs its own locking.
    static Error addObserver(FacadeObserver *observer);
    static Error removeObserver(FacadeObserver *observer);

    // Sends the waypoint and destroys it, whatever the result.
    static Error waypointReached(Waypoint *waypoint);

    // A waypoint of that category stamped with currentTime().
    static Waypoint *createWaypoint(const String &category);

    // The library clock in milliseconds; 0 while not initialised.
    static unsigned long long currentTime();
    // The result is narrower than the clock: 32 bits of milliseconds reach 4294967295, about 49.7
    // days.
    static unsigned int elapsedTimeSince(unsigned long long timeMs);

    // Typed waypoints of the shared vocabulary. Made waypoints belong to the
    // caller until waypointReached.
    class TESSALINE_API Waypoints {
    public:
        Waypoints() = delete;

        static Waypoint *commandEntered(const String &name);
        static Waypoint *newDocument(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *currentDocument(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *documentOpened(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *documentSaved(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *documentReverted(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *documentClosed(const String &name, const String &path, const Variant &thumbnail);
        static Waypoint *modalDialogOpened(const String &title, const Rectangle &rectangle, const Variant &image);
        static Waypoint *modelessDialogOpened(const String &title, const Rectangle &rectangle, const Variant &image);
        static Waypoint *modelessDialogClosed(const String &title, const Rectangle &rectangle, const Variant &image);
        // A modeless dialog gets a separate waypoint for opening, each item change and closing, so
        // the title is passed again each time. A modal dialog instead keeps the waypoint from
        // modalDialogOpened, which modalDialogItemChanged and modalDialogClosed take as their
        // first argument.
        static Waypoint *modelessDialogItemChanged(const String &title, const String &itemName, const Variant &value,
                                                   const Variant &previousValue, const Rectangle &dialogRectangle,
                                                   const Rectangle &itemRectangle, const Variant &image);
        // The new value comes before the old one: a setting that goes from 2 to 5 passes 5, then
        // 2. Both have the same type, so swapped arguments still compile.
        static Waypoint *productSettingChanged(const String &name, const Variant &value, const Variant &previousValue);
        static Waypoint *registerProduct(const String &name, const String &version, const String &build,
                                         const String &address);
        static Waypoint *registerProductFromNivoConfigFile(const String &path);
        static Waypoint *registerPlugin(const String &name, const String &version, const String &build,
                                        const String &address, bool enabled);
        static Waypoint *pluginSettingChanged(const String &pluginName, const String &settingName,
                                              const Variant &value, const Variant &previousValue);
        static Waypoint *toolStarted(const String &name, const Variant &identifier);
        static Waypoint *toolUsed(const String &name, const Variant &identifier);
        static Waypoint *cameraChanged(const String &name);
        static Waypoint *viewport2DChanged(const Rectangle &rectangle, const RectangleF &bounds,
                                           const RectangleF &documentBounds, const String &name);

        // Completing a waypoint made earlier; null gives null.
        static Waypoint *commandCompleted(Waypoint *waypoint);
        // The waypoint must still be alive, so the one from toolStarted is kept until the tool
        // ends and only then given to waypointReached.
        static Waypoint *toolFinished(Waypoint *waypoint);
        static Waypoint *modalDialogClosed(Waypoint *waypoint, const Rectangle &rectangle, const Variant &image);
        static Waypoint *modalDialogItemChanged(Waypoint *waypoint, const String &itemName, const Variant &value,
                                                const Variant &previousValue, const Rectangle &itemRectangle);
        // Returns the attribute instead of the waypoint, so it cannot be nested inside the
        // completing calls, but the result can take details through addSubattribute.
        static Attribute *commandParameterEntered(Waypoint *waypoint, const String &name, const Variant &value);
        static Attribute *toolParameter(Waypoint *waypoint, const String &name, const Variant &value);
        static Attribute *commandFromPlugin(Waypoint *waypoint, const String &pluginName);
        static Attribute *toolFromPlugin(Waypoint *waypoint, const String &pluginName);
        static Waypoint *productLanguage(Waypoint *waypoint, const String &language);
        // The camera calls take and return a waypoint, so they can be nested around cameraChanged.
        // The frustum and orthographic forms have identical parameter lists; only the name tells
        // them apart.
        static Waypoint *cameraFrustum(Waypoint *waypoint, double left, double right, double bottom, double top,
                                       double nearPlane, double farPlane);
        static Waypoint *cameraOrtho(Waypoint *waypoint, double left, double right, double bottom, double top,
                                     double nearPlane, double farPlane);
        static Waypoint *cameraPerspective(Waypoint *waypoint, double fieldOfView, double aspectRatio,
                                           double nearPlane, double farPlane);
        static Waypoint *cameraLookAt(Waypoint *waypoint, const Vector3D &eye, const Vector3D &center,
                                      const Vector3D &up);
        static Waypoint *cameraViewport(Waypoint *waypoint, const Rectangle &rectangle);
    };
};

} // namespace Tessaline
