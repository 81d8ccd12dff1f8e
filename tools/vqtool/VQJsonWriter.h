#pragma once
#include <juce_core/juce_core.h>

#include <ostream>

// Writes a juce::var tree as JSON whose text depends only on the values: keys in insertion order,
// numbers with six significant digits, one member per line except for arrays of plain values and
// objects of up to three plain values, which stay on one line. Output stays stable between runs and builds, so it can
// be compared as text.
// A JSON object built member by member, in order: VQJsonObject().set ("a", 1).set ("b", "x").
struct VQJsonObject
{
    VQJsonObject()
        : object (new juce::DynamicObject())
    {
    }
    VQJsonObject& set (const char* name, const juce::var& value)
    {
        object->setProperty (name, value);
        return *this;
    }
    operator juce::var() const { return juce::var (object.get()); } // NOLINT: built to be a var

    juce::DynamicObject::Ptr object;
};

class VQJsonWriter
{
public:
    static void write (std::ostream& out, const juce::var& value);

private:
    static void writeValue (std::ostream& out, const juce::var& value, int indent);
    static void writeString (std::ostream& out, const juce::String& text);
    static void writeNumber (std::ostream& out, double number);
};
