#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class GlobalTuning;
class VQInstrument;
class VQMPESampler;
class VQSampleFolders;
class VQSamplePathResolver;
class VQTempoManager;
class VQWaveCache;
class VQZoneContext;
struct VQEngineStatus;

// The engine of one instrument, assembled in one place: the sample folders, the sample-file pool,
// the zone context, the factory that gives the model its groups and zones, the model over the preset
// tree, the tuning, the tempo and the sampler, wired so that a zone whose element goes stops playing
// at once. The processor, the offline renderer, the tools and the test rigs all build it this way.
// Parts are destroyed sampler first, so it lets go of the zones before the model deletes them, and
// the zones of their files before the pool goes. Built and destroyed on the message thread.
class VQEngine
{
public:
    // Makes the path resolver the model reads path texts with, from the engine's folders.
    using PathResolverFactory = std::function<std::unique_ptr<VQSamplePathResolver> (const VQSampleFolders&)>;

    VQEngine (juce::ValueTree presetTree, juce::UndoManager* undo, const PathResolverFactory& makePathResolver);
    ~VQEngine();

private:
    struct Parts;
    std::unique_ptr<Parts> parts; // behind one pointer, so including this header compiles none of the engine

public:
    VQSampleFolders& folders;
    VQWaveCache& pool;
    VQZoneContext& zoneContext;
    VQSamplePathResolver& pathResolver;
    VQInstrument& instrument;
    VQEngineStatus& status;
    GlobalTuning& tuning;
    VQTempoManager& tempo;
    VQMPESampler& sampler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEngine)
};
