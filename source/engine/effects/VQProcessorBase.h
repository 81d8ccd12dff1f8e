#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

// The common type under which effect chains hold their processors and under which other code looks
// for one effect class (the wave player finds its group's filters this way). Effects are never
// hosted: they have no editor, programs or state, and report no latency or tail.
class VQProcessorBase : public juce::AudioProcessor
{
public:
    VQProcessorBase() = default;
    ~VQProcessorBase() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQProcessorBase)
};
