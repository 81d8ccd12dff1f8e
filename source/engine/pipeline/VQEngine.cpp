/*
 * Builds the whole engine inside one heap object and exposes its parts as references. Declaration
 * order in Parts carries the dependencies: each part is handed only parts declared above it, so
 * moving a member can pass on an object that isn't constructed yet.
 */
#include "engine/pipeline/VQEngine.h"

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQEngineGroupFactory.h"
#include "engine/zones/VQZoneContext.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSamplePathResolver.h"
#include "instrument/VQTempoManager.h"

// Members in construction order; destruction runs the other way.
struct VQEngine::Parts
{
    Parts (juce::ValueTree presetTree, juce::UndoManager* undo, const PathResolverFactory& makePathResolver)
        : paths (makePathResolver (folders))
        , instrument (*paths, undo, std::move (presetTree), &groupFactory)
    {
        context.addListener (&sampler); // a zone whose element goes stops playing at once
    }

    // A destructor body runs before any member is destroyed, so context and sampler both still
    // exist here.
    ~Parts() { context.removeListener (&sampler); }

    VQSampleFolders folders;
    VQWaveCache pool{ folders };
    VQZoneContext context{ pool, folders };
    VQEngineGroupFactory groupFactory{ &context };
    std::unique_ptr<VQSamplePathResolver> paths;
    VQInstrument instrument;
    VQEngineStatus status;
    GlobalTuning tuning;
    VQTempoManager tempo;
    VQMPESampler sampler{ instrument, status, tuning, tempo };
};

// The class declares parts ahead of the references, so it is initialised first and they bind to
// finished objects. Parts never moves, which keeps them valid for the engine's life.
VQEngine::VQEngine (juce::ValueTree presetTree, juce::UndoManager* undo, const PathResolverFactory& makePathResolver)
    : parts (std::make_unique<Parts> (std::move (presetTree), undo, makePathResolver))
    , folders (parts->folders)
    , pool (parts->pool)
    , zoneContext (parts->context)
    , pathResolver (*parts->paths)
    , instrument (parts->instrument)
    , status (parts->status)
    , tuning (parts->tuning)
    , tempo (parts->tempo)
    , sampler (parts->sampler)
{
}

VQEngine::~VQEngine() = default;
