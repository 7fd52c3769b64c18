// For tests only: a look at the command line's band pipeline at the points where a signal
// can stop it, so that a test can deliver one exactly there.
#pragma once

#include <functional>

namespace cli {

enum class PipelineStage {
    ReferenceOrbit,  // a deep view's reference orbit is being computed (calling thread)
    RowComputed,     // a worker has finished a row's counts (worker thread)
    BandWriting,     // the encoding thread is about to write a band (encoding thread)
    Finishing,       // every band is written, the file is about to be completed (calling thread)
    Checking,        // a sample of a deep view's check is done (worker thread)
    FrameWritten,    // a frame of a sequence is complete in its file (calling thread)
};

// Called at each stage of every later render; an empty function removes it.
void SetPipelineHook(std::function<void(PipelineStage)> hook);

// The render is at this stage: calls the hook, if any.
void ReachStage(PipelineStage stage);

}  // namespace cli
