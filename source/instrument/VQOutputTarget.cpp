/*
 * Compares the text with each accepted spelling in turn, so aux_stereo_output_2 gives 3, BUS_1
 * gives 18 where buses are allowed, and BUS_01 or BUS_17 matches nothing and gives none.
 */
#include "instrument/VQOutputTarget.h"

OutputTarget getOutputBusIndex (const juce::String& text, bool busesAllowed)
{
    if (text.equalsIgnoreCase ("MAIN_OUTPUT"))
        return VQOutputTarget::mainOutput;

    for (int n = 1; n <= VQOutputTarget::numAuxStereoOutputs; ++n)
        if (text.equalsIgnoreCase ("AUX_STEREO_OUTPUT_" + juce::String (n)))
            return VQOutputTarget::auxStereoOutput (n);

    if (busesAllowed)
        for (int n = 1; n <= VQOutputTarget::numBuses; ++n)
            if (text.equalsIgnoreCase ("BUS_" + juce::String (n)))
                return VQOutputTarget::bus (n);

    return VQOutputTarget::none;
}
