/*
 * Connects the instrument, the MIDI stage and the file manager for as long as the object lives.
 * Writes queued by the stage are made here on a timer, while sequence commands go the other way,
 * as requests posted to the stage's sequence manager and not carried out here. A post can be
 * refused when too many wait, and nothing is retried.
 */
#include "processor/VQMidiBindingHost.h"

#include "engine/pipeline/VQMidiPreprocessor.h"
#include "foundation/VQLog.h"
#include "instrument/VQInstrument.h"

VQMidiBindingHost::VQMidiBindingHost (VQInstrument& owner, VQMidiPreprocessor& midiStage, VQFileManager& fileManager)
    : instrument (owner)
    , stage (midiStage)
    , files (fileManager)
{
    instrument.getBindingApplication().setSequenceHost (this);
    instrument.setErrorReporter ([this] (const juce::String& text) { files.postErrorMessage (text); });
    files.addListener (this);
    startTimer (drainIntervalMs);
}

VQMidiBindingHost::~VQMidiBindingHost()
{
    // All four links are undone because each holds a pointer to this object, the error reporter
    // through its captured this. The instrument, the stage and the file manager must therefore
    // outlive it.
    stopTimer();
    files.removeListener (this);
    instrument.setErrorReporter (nullptr);
    instrument.getBindingApplication().setSequenceHost (nullptr);
}

void VQMidiBindingHost::drainQueuedWrites()
{
    stage.drainQueuedWrites();
    if (const auto dropped = stage.takeDroppedWrites(); dropped > 0)
        VQLog::getInstance().warning (juce::String (dropped) +
                                      " preset changes made by MIDI bindings were lost: more arrived than the"
                                      " queue holds");
}

void VQMidiBindingHost::timerCallback()
{
    drainQueuedWrites();
}

void VQMidiBindingHost::startSequence (const VQBindingFields& binding, const VQSequenceTrigger& trigger,
                                       const juce::String& name)
{
    VQSequenceManager::Request request;
    request.start = trigger.start;
    request.name = VQSequenceName::fromText (name);
    // The values are matched to the options' members by position, so the order here must follow
    // that struct's.
    request.options = { binding.seqIndex,
                        binding.seqPlaybackRate,
                        trigger.transpose,
                        trigger.velocityScale,
                        binding.seqLoopMode,
                        0,
                        binding.seqFollowGlobalTempo };
    if (! stage.getSequenceManager().post (request))
        VQLog::getInstance().warning ("A note sequence could not be started or stopped: too many requests wait");
}

void VQMidiBindingHost::stopAllSequences()
{
    VQSequenceManager::Request request;
    request.kind = VQSequenceManager::Request::Kind::stopAll;
    stage.getSequenceManager().post (request);
}

// The request waits its turn like the others, so sequence players are not yet cleared when this
// returns.
void VQMidiBindingHost::presetLoaded()
{
    VQSequenceManager::Request request;
    request.kind = VQSequenceManager::Request::Kind::reset;
    stage.getSequenceManager().post (request);
}
