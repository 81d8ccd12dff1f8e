/*
 * Checks the tree and the error text that SfzParser makes of SFZ input. parse() runs the parser on
 * a string and returns both as text, with describe() flattening the tree into one line that a
 * table row can hold. The table covers headers, values with spaces, comments and malformed input.
 * The second test reads real files from a scratch folder, in two encodings, and then paths that
 * cannot be read as a file.
 */
#include <gtest/gtest.h>

#include "import/SfzParser.h"
#include "support/VQTestFolders.h"

#include <sstream>

namespace
{
// The tree in one line: each node as type{name=value;...}, in file order, values quoted so that
// spaces and line ends show.
juce::String describe (const juce::ValueTree& node)
{
    juce::String text = node.getType().toString() + "{";
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        text << (i > 0 ? ";" : "") << name.toString() << "=" << node[name].toString().quoted();
    }
    // The brace closes before the children are added, so the line shows order but not depth: a
    // region belongs to the nearest group before it.
    text << "}";
    for (const auto& child : node)
        text << " " << describe (child);
    return text;
}

struct Parsed
{
    juce::String tree, errors;
};

// The stream is declared before the parser that is given it, so it is destroyed after it. Both
// results are copied into strings before either goes away.
Parsed parse (const juce::String& sfz)
{
    std::ostringstream errors;
    SfzParser parser (errors);
    parser.parseText (sfz);
    return { describe (parser.getRoot()), errors.str() };
}

// %s is filled in with String::replace, not by a format call. The messages are compared whole, so
// the quotes and the line end count too.
const juce::String unsupported = "The header '%s' is unsupported by SFZ2VQ!\n";
const juce::String noValueEnd = "ERROR: Unable to determine the end of the opcode's value.\n";
} // namespace

TEST (SfzParser, buildsTheTreeByTheChunkAndHeaderRules)
{
    struct Case
    {
        const char* what;
        juce::String sfz, tree, errors;
    };
    // A value runs to the last whitespace before the next name and equals sign: in sample=Grand
    // Piano.wav lokey=60 it ends behind .wav. In a= b=2 the only whitespace is the one that starts
    // the value, so no end is found, an error is written and b is lost as well. A repeated opcode
    // takes the new value but keeps its first place, so lokey=60 hikey=61 lokey=62 lists
    // lokey="62" first. Text without an equals sign, or with no name before it, is dropped without
    // a message.
    const Case cases[]{
        { "empty file", "", "sfz{}", "" },
        { "a region without a group gets one", "<region> sample=a.wav lokey=60 hikey=62",
          R"(sfz{} group{} region{sample="a.wav";lokey="60";hikey="62"})", "" },
        { "global, group and region levels", "<global>volume=-3\n<group>lovel=1\n<region>key=60\n<region>key=61",
          R"(sfz{volume="-3"} group{lovel="1"} region{key="60"} region{key="61"})", "" },
        { "a value with spaces on one line", "<region>sample=Grand Piano.wav lokey=60",
          R"(sfz{} group{} region{sample="Grand Piano.wav";lokey="60"})", "" },
        { "one opcode per line keeps a value with spaces whole", "<region>\r\nsample=Grand Piano.wav\r\nlokey=60\r\n",
          R"(sfz{} group{} region{sample="Grand Piano.wav";lokey="60"})", "" },
        { "alone before the next header, a value keeps its spaces", "<region>sample=Grand Piano C4.wav\n<region>",
          R"(sfz{} group{} region{sample="Grand Piano C4.wav"} region{})", "" },
        { "tabs are whitespace", "<region>\n\tlokey=60\thikey=62\n\tsample=a.wav\t\n",
          R"(sfz{} group{} region{lokey="60";hikey="62";sample="a.wav"})", "" },
        { "an unsupported header skips its opcodes until the next supported one",
          "<control>\ndefault_path=x/\n<group>\nlovel=1", R"(sfz{} group{lovel="1"})",
          unsupported.replace ("%s", "<control>") },
        { "a header is compared exactly", "<region >\nkey=60", "sfz{}", unsupported.replace ("%s", "<region >") },
        { "a header cut by a line end", "<region\nkey=60", "sfz{}", unsupported.replace ("%s", "<region") },
        { "a value with no end is dropped with its chunk", "<region>a= b=2", "sfz{} group{} region{}", noValueEnd },
        { "a repeated opcode keeps its first place", "<region>lokey=60 hikey=61 lokey=62",
          R"(sfz{} group{} region{lokey="62";hikey="61"})", "" },
        { "comments after a header and at the end", "<region>\n// a comment\nlokey=60 hikey=62\n// x=1",
          R"(sfz{} group{} region{lokey="60";hikey="62"})", "" },
        { "comment lines between opcodes", "<region>\ntune=100\ntranspose=-1\n\n// a comment line\nsample=a.wav\n",
          R"(sfz{} group{} region{tune="100";transpose="-1";sample="a.wav"})", "" },
        { "a comment after the last opcode before a header", "<region>lokey=60 // low\n<region>key=1 // a=b\n",
          R"(sfz{} group{} region{lokey="60"} region{key="1"})", "" },
        { "a double slash inside a path is not a comment", "<region>sample=a//b.wav",
          R"(sfz{} group{} region{sample="a//b.wav"})", "" },
        { "opcodes before the first header are ignored", "lokey=1\n<region>hikey=2",
          R"(sfz{} group{} region{hikey="2"})", "" },
        { "preprocessor lines are not followed", "#define $KEY 60\n#include \"other.sfz\"\n<region>key=60",
          R"(sfz{} group{} region{key="60"})", "" },
        { "a chunk without an equals sign is dropped", "<region>just words\n<group>a=1",
          R"(sfz{} group{} region{} group{a="1"})", "" },
        { "leading whitespace of a value stays, trailing goes", "<region>a=  x  ", R"(sfz{} group{} region{a="  x"})",
          "" },
        { "an opcode without a name stores nothing", "<region>=5", "sfz{} group{} region{}", "" },
        { "characters beyond ASCII", juce::String::fromUTF8 ("<region>sample=Fl\xc3\xbbte.wav key=60"),
          juce::String::fromUTF8 ("sfz{} group{} region{sample=\"Fl\xc3\xbbte.wav\";key=\"60\"}"), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parsed = parse (c.sfz);
        EXPECT_EQ (parsed.tree, c.tree);
        // Compared even where nothing is expected, so a stray message fails a case whose tree is
        // right.
        EXPECT_EQ (parsed.errors, c.errors);
    }
}

TEST (SfzParser, readsFilesInUtf8OrUtf16AndRefusesOnesItCannotRead)
{
    VQTestFolders scratch;
    const auto utf8 = VQTestFolders::write (scratch.root.getChildFile ("a.sfz"),
                                            juce::String::fromUTF8 ("<region>sample=\xc3\xa9t\xc3\xa9.wav"));
    const auto utf16 = scratch.root.getChildFile ("b.sfz");
    {
        // The inner block closes the stream, so the text is on disk before the parser opens the
        // file.
        juce::FileOutputStream out (utf16);
        ASSERT_TRUE (out.openedOk());
        // The two flags ask for UTF-16 with a byte order mark, by which a reader can tell the
        // encoding. The null pointer leaves line ends as they are.
        out.writeText (juce::String::fromUTF8 ("<region>sample=\xc3\xa9t\xc3\xa9.wav"), true, true, nullptr);
    }

    for (const auto& file : { utf8, utf16 })
    {
        SCOPED_TRACE (file.getFileName());
        std::ostringstream errors;
        SfzParser parser (errors);
        ASSERT_TRUE (parser.parseFile (file).wasOk());
        // One expected text serves both files, so the encoding must leave no trace in the tree.
        EXPECT_EQ (describe (parser.getRoot()),
                   juce::String::fromUTF8 ("sfz{} group{} region{sample=\"\xc3\xa9t\xc3\xa9.wav\"}"));
    }

    // One path does not exist and the other is a folder; both must fail with a message that
    // contains the path.
    for (const auto& unreadable : { scratch.root.getChildFile ("missing.sfz"), scratch.root })
    {
        SfzParser parser;
        const auto result = parser.parseFile (unreadable);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (unreadable.getFullPathName())) << result.getErrorMessage();
        // A failed read leaves the root without children, so a caller finds no half-built tree.
        EXPECT_EQ (parser.getRoot().getNumChildren(), 0);
    }
}
