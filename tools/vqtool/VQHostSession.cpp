/*
 * Runs a command on a second thread while the calling thread serves the JUCE message loop, and
 * gives the command what it needs to act as a plug-in host. The session lasts as long as the
 * command's body, whose result becomes the return value. The body can hand work back to the
 * message thread and wait for it, create a processor ready to play, pack a preset file as saved
 * host state, and feed blocks to the processor until its load is complete. Creating the processor
 * and waiting for a load should use the same settings, since both depend on the block size and
 * sample rate.
 */
#include "VQHostSession.h"

#include "engine/voices/VQMPESampler.h"
#include "instrument/VQPresetDocument.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <iostream>

namespace
{
class HostThread final : public juce::Thread
{
public:
    explicit HostThread (std::function<int()> hostBody)
        : juce::Thread ("Host")
        , body (std::move (hostBody))
    {
    }

    // An exception here (an allocation that failed, say) would end the thread without stopping the
    // message loop, and the tool would wait for good: it ends the tool with an error instead.
    void run() override
    {
        try
        {
            result = body();
        }
        catch (const std::exception& e)
        {
            std::cerr << "vqtool: " << e.what() << "\n";
            result = 1;
        }
        catch (...)
        {
            std::cerr << "vqtool: an unknown exception ended the command\n";
            result = 1;
        }
        // Reached after a normal return and after an exception alike, and only once result has
        // been stored.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::function<int()> body;
    // Starts as 1, so anything short of a completed body counts as a failure.
    std::atomic<int> result{ 1 };
};
} // namespace

int VQHostSession::run (std::function<int()> hostBody)
{
    HostThread host (std::move (hostBody));
    host.startThread (juce::Thread::Priority::high);
    // Blocks until the host thread stops the loop, so that thread has to be started first. This
    // must be called on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoop();
    host.waitForThreadToExit (-1);
    return host.result;
}

// Must be called from a thread other than the message thread, which would otherwise wait for work
// that only it can run. The lambda may capture locals by reference because this call does not
// return until it has signalled.
void VQHostSession::callOnMessageThread (const std::function<void()>& fn)
{
    // An exception on the message thread comes back to the host thread, which ends the tool.
    juce::WaitableEvent done;
    std::exception_ptr failure;
    juce::MessageManager::callAsync (
        [&fn, &done, &failure]
        {
            try
            {
                fn();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
            done.signal();
        });
    done.wait();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

std::unique_ptr<VQAudioProcessor> VQHostSession::createProcessor (const Settings& settings)
{
    std::unique_ptr<VQAudioProcessor> processor (dynamic_cast<VQAudioProcessor*> (createPluginFilter()));

    auto layout = processor->getBusesLayout();
    // The first stereo pair belongs to the main bus, so 6 channels ask for 3 - 1 = 2 auxiliary
    // pairs and 2 channels for none. The limit keeps the count between zero and the buses that
    // exist; the remaining ones are disabled.
    const auto auxPairs = juce::jlimit (0, layout.outputBuses.size() - 1, settings.numChannels / 2 - 1);
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) =
            i <= auxPairs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    processor->setBusesLayout (layout);

    // The user's saved engine preferences must not change what a command renders, unless it asks.
    auto& sampler = processor->getSampler();
    if (settings.maxVoices > 0)
        sampler.setMaxVoices (settings.maxVoices);
    sampler.setAutoEngineMode (settings.mode == Settings::Mode::automatic);
    if (settings.mode != Settings::Mode::automatic)
        sampler.setEngineMode (settings.mode == Settings::Mode::memory ? VQMPESampler::memoryMode
                                                                       : VQMPESampler::streamingMode);

    processor->setNonRealtime (settings.offline);
    // prepareToPlay does not store the rate and block size in the base class, so they are set
    // first.
    processor->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor->prepareToPlay (settings.sampleRate, settings.blockSize);
    return processor;
}

// On failure the block is empty and error holds the reason; on success error is left alone. The
// attributes are added to the document in memory, not to the preset file.
juce::MemoryBlock VQHostSession::makeHostState (const juce::File& presetFile, juce::String& error)
{
    auto read = VQPresetDocument::readPresetFile (presetFile);
    if (! read.ok())
    {
        error = read.errorMessage();
        return {};
    }
    const auto& document = *read;

    const auto url = juce::URL (presetFile).toString (false);
    document->setAttribute ("_presetName", presetFile.getFileNameWithoutExtension());
    document->setAttribute ("_libraryUrl", url);
    document->setAttribute ("_libraryCanonicalUrl", url);
    document->setAttribute ("_samplePath", presetFile.getParentDirectory().getFullPathName());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*document, state);
    return state;
}

bool VQHostSession::waitForLoad (VQAudioProcessor& processor, const Settings& settings, int timeoutMs)
{
    const auto& status = processor.getFileManager().loadStatus;
    juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), settings.blockSize);
    juce::MidiBuffer midi;
    // Roughly one block's duration, so blocks arrive at about real-time pace: 512 frames at 48000
    // Hz give 10 ms. Very short blocks would round down to 0, so the minimum is 1.
    const auto blockMs = juce::jmax (1, (int) (1000.0 * settings.blockSize / settings.sampleRate));
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Both conditions must hold before the load counts as finished. They are tested before any
    // block is processed, so a completed load returns true at once; running out of time returns
    // false.
    while (status.loading.load() || status.state.load() != LoadStatus::complete)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        midi.clear();
        processor.processBlock (block, midi);
        juce::Thread::sleep (blockMs);
    }
    return true;
}
