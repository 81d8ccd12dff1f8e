/*
 * Turns a juce::var tree into indented JSON text by recursion. The public entry starts writeValue
 * at indent 0, which picks a layout for each array or object, calls itself one level deeper for
 * the members and hands strings and doubles to their own writers. No state is kept between calls;
 * the stream and the indent are passed down.
 */
#include "VQJsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int maxMembersOnOneLine = 3;

// Decides the layout: an array or object that holds another container is broken over lines, even
// if the inner one is empty.
bool isPlain (const juce::var& v)
{
    return ! v.isObject() && ! v.isArray();
}

void newLine (std::ostream& out, int indent)
{
    out << '\n' << std::string ((size_t) indent * 2, ' ');
}
} // namespace

void VQJsonWriter::write (std::ostream& out, const juce::var& value)
{
    writeValue (out, value, 0);
    out << '\n';
}

// The caller has already placed the cursor, so a value writes no leading indent; indent is the
// level its closing bracket returns to. [[1, 2], [3]] puts each inner array on its own line at
// indent + 1, while the inner ones stay on one line.
void VQJsonWriter::writeValue (std::ostream& out, const juce::var& value, int indent)
{
    if (const auto* array = value.getArray())
    {
        // True for an empty array as well, which therefore comes out as [].
        const auto onOneLine = std::all_of (array->begin(), array->end(), isPlain);
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << (onOneLine ? ", " : ",");
            if (! onOneLine)
                newLine (out, indent + 1);
            writeValue (out, array->getReference (i), indent + 1);
        }
        if (! onOneLine && ! array->isEmpty())
            newLine (out, indent);
        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        // Three plain members give { "a": 1, "b": 2, "c": 3 }; a fourth puts each on its own line.
        const auto onOneLine =
            properties.size() <= maxMembersOnOneLine &&
            std::all_of (properties.begin(), properties.end(), [] (const auto& p) { return isPlain (p.value); });
        out << '{';
        for (int i = 0; i < properties.size(); ++i)
        {
            out << (i > 0 ? "," : "");
            if (onOneLine)
                out << ' ';
            else
                newLine (out, indent + 1);
            writeString (out, properties.getName (i).toString());
            out << ": ";
            writeValue (out, properties.getValueAt (i), indent + 1);
        }
        if (onOneLine && ! properties.isEmpty())
            out << ' ';
        else if (! properties.isEmpty())
            newLine (out, indent);
        out << '}';
    }
    else if (value.isBool())
        out << ((bool) value ? "true" : "false");
    else if (value.isInt() || value.isInt64())
        out << (juce::int64) value;
    else if (value.isDouble())
        writeNumber (out, (double) value);
    else if (value.isString())
        writeString (out, value.toString());
    else
        out << "null";
}

// 48000.0 becomes 48000 and 1234567.0 becomes 1.23457e+06. Integer vars don't pass through here
// and keep all their digits.
void VQJsonWriter::writeNumber (std::ostream& out, double number)
{
    // JSON has no notation for infinity or NaN.
    if (! std::isfinite (number))
    {
        out << "null";
        return;
    }
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", juce::exactlyEqual (number, 0.0) ? 0.0 : number); // no "-0"
    out << text;
}

void VQJsonWriter::writeString (std::ostream& out, const juce::String& text)
{
    out << '"';
    for (auto c : text)
    {
        switch (c)
        {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                if (c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) c);
                    out << escaped;
                }
                else
                {
                    out << juce::String::charToString (c).toStdString();
                }
        }
    }
    out << '"';
}
