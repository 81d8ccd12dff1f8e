#pragma once
#include <juce_core/juce_core.h>

#include "engine/effects/convolution/VQPartitionedConvolver.h"

#include <cstddef>
#include <vector>

// Zero-latency convolution in two stages for long impulses. The head stage convolves the first tail
// block and a hand-over stretch of the impulse in partitions of the head size on the caller's thread.
// The tail stage convolves the rest in partitions of the tail size, one whole tail block of input at
// a time: a tail block is handed over when it is complete (startBackgroundProcessing) and its result
// is needed the hand-over stretch later (waitForBackgroundProcessing), which is exactly when the
// impulse from the tail's start begins to sound for the block's first sample. Subclasses may run the
// tail step on another thread; the default runs it at once inside startBackgroundProcessing.
//
// init() allocates (any thread, no process call running); process() allocates nothing and belongs to
// one thread at a time.
class VQTwoStageConvolver
{
public:
    VQTwoStageConvolver() = default;
    virtual ~VQTwoStageConvolver() = default;

    // Both sizes are powers of two. A tail block shorter than the head block is taken as the head
    // block and the head as the tail, since a tail block must hold whole head blocks.
    void init (size_t headBlockSize, size_t tailBlockSize, const float* impulse, size_t impulseLength);

    // Places the tail blocks' and the head's batch boundaries a number of samples later (any thread,
    // before the first process call), as if that much silence had come first. Convolvers run side by
    // side can so take turns with their tail steps and batch sums instead of running them all at once.
    void delayBlocks (size_t samples) noexcept;

    void process (const float* input, float* output, size_t numSamples) noexcept;

    [[nodiscard]] size_t getHeadBlockSize() const noexcept { return headSize; }
    [[nodiscard]] size_t getTailBlockSize() const noexcept { return tailSize; }
    // A delay after which a second convolver's head takes turns with this one's (see the head's).
    [[nodiscard]] size_t getHeadTurnSamples() const noexcept { return head.getTurnSamples(); }

protected:
    // Called by process on its thread when a tail block is due. waitForBackgroundProcessing must
    // return only once the step started by the previous startBackgroundProcessing has finished.
    virtual void startBackgroundProcessing() { doBackgroundProcessing(); }
    virtual void waitForBackgroundProcessing() {}

    // The tail step: one tail block of the handed-over input into the tail output. Whatever thread
    // runs it, it allocates nothing.
    void doBackgroundProcessing() noexcept;

private:
    VQPartitionedConvolver head, tail;
    size_t headSize = 0, tailSize = 0;
    size_t handOver = 0; // samples into a tail block at which the previous block's tail step is due
    bool hasTail = false;

    std::vector<float> tailInput; // the tail block being collected (process's thread)
    size_t tailFill = 0;
    std::vector<float> tailReady;        // the tail's output from handOver on, into the next tail block
    std::vector<float> backgroundInput;  // written by process only while no step runs
    std::vector<float> backgroundOutput; // written by the step, read by process after the wait
};
