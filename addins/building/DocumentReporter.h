#pragma once

#include <bildara/BildaraApi.h>

namespace BildaraVidorra {

// Document waypoints with a thumbnail of the active view, sent while the
// recorder captures. Host's user-interface thread.
namespace DocumentReporter {

enum class Kind { New, Opened, Saved, Closed, Current };

// view: the view whose picture is the thumbnail (null: none).
void report(Kind kind, Bildara::Document *document, Bildara::View *view);

} // namespace DocumentReporter

} // namespace BildaraVidorra
