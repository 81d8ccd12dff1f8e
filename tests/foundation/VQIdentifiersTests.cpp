/*
 * Guards the list of declared identifiers: its size, its order at both ends, and the absence of
 * repeated texts. It also checks that similar names remain different and that names put together
 * at run time match the declared ones.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"

TEST (VQIdentifiers, declaresEveryNameOnceWithMinVersionAdded)
{
    const auto& all = VQIds::all();
    // Adding or removing a name means changing this number and the one below together.
    EXPECT_EQ (all.size(), 780);
    juce::StringArray texts;
    for (const auto& id : all)
        texts.add (id.toString());
    // False keeps the comparison case-sensitive, so texts that differ only in case are not taken
    // for duplicates.
    texts.removeDuplicates (false);
    EXPECT_EQ (texts.size(), 780) << "a text declared twice";
    EXPECT_EQ (all.getFirst().toString(), "_samplePath");
    EXPECT_EQ (all.getLast().toString(), "minVersion");
}

TEST (VQIdentifiers, lookAlikeNamesStayDistinct)
{
    struct Pair
    {
        const juce::Identifier& a;
        const juce::Identifier& b;
    };
    for (const auto& p :
         { Pair{ VQIds::labeledKnobHyphenated, VQIds::labeledKnob }, Pair{ VQIds::sysGroupIndex, VQIds::groupIndex },
           Pair{ VQIds::sysSamplePath, VQIds::samplePath }, Pair{ VQIds::sysTuningSclFile, VQIds::tuningSclFile },
           Pair{ VQIds::previousNote, VQIds::previousNotes } })
    {
        SCOPED_TRACE (p.a.toString() + " / " + p.b.toString());
        EXPECT_NE (p.a, p.b);
    }
    EXPECT_EQ (VQIds::labeledKnobHyphenated.toString(), "labeled-knob");
    EXPECT_NE (juce::Identifier ("bgcolor"), VQIds::bgColor) << "names are case-sensitive";
}

TEST (VQIdentifiers, runtimeControllerNamesEqualTheDeclaredOnes)
{
    // The array index is the controller number and appears in the text without padding, so
    // loCC[64] is "loCC64" and hiCC[127] is "hiCC127".
    EXPECT_EQ (juce::Identifier ("loCC64"), VQIds::loCC[64]);
    EXPECT_EQ (juce::Identifier ("onHiCC0"), VQIds::onHiCC[0]);
    EXPECT_EQ (VQIds::hiCC[127].toString(), "hiCC127");
    EXPECT_EQ (juce::Identifier ("output8Volume"), VQIds::output8Volume);
}
