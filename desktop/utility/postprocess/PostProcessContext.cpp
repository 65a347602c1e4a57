/*
 * Defines the constructor and destructor here, where the owned classes are complete, because
 * unique_ptr cannot delete a type that is only forward-declared.
 */
#include "postprocess/PostProcessContext.h"

#include "core/InputEventLog.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderEx.h"
#include "postprocess/AudioEncoder.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioTrack.h"
#include "postprocess/OverlayRenderer.h"

PostProcessContext::PostProcessContext() = default;
PostProcessContext::~PostProcessContext() = default;
