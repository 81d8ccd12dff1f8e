// One libFuzzer target; VQ_FUZZ_TARGET names its entry (tests/fuzz/VQFuzzEntries.h).
#include "fuzz/VQFuzzEntries.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings, logs and temporary files stay in a scratch folder, never the home folder.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vq_fuzz_home_" + juce::String ((int) ::getpid()));
    scratch.createDirectory();
    ::setenv ("VQ_APPDATA_DIR", scratch.getChildFile ("appData").getFullPathName().toRawUTF8(), 1);
    ::setenv ("VQ_TEMP_DIR", scratch.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    juce::MessageManager::getInstance(); // this thread is the message thread
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto* target = VQFuzz::findTarget (VQ_FUZZ_TARGET);
    if (target == nullptr || ! target->entry (data, size))
        std::abort(); // a property every input must keep was broken
    return 0;
}
