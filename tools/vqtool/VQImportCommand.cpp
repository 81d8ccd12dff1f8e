// vqtool import FILE.sfz|FILE.exs -o OUT.vqpreset
// Converts an instrument as the program's import does and writes the result as a preset file. The
// converter's own lines pass through on standard output and standard error. The preset records the
// instrument's folder as its sample folder, as the program's state does once the samples are found,
// so the written file plays from wherever it is saved.
#include "VQToolCommands.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQPresetFile.h"
#include "import/InstrumentConverter.h"

#include <iostream>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool import: " << problem << "\n"
              << "usage: vqtool import FILE.sfz|FILE.exs -o OUT.vqpreset\n";
    return 2;
}
} // namespace

int runImportCommand (const juce::StringArray& args)
{
    juce::StringArray positional;
    juce::String outputPath;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] != "-o")
            positional.add (args[i]);
        else if (i + 1 < args.size())
            outputPath = args[++i];
        else
            return usageError ("-o needs a value");
    }
    if (positional.size() != 1 || outputPath.isEmpty())
        return usageError ("expected one instrument file and -o OUT.vqpreset");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile (positional[0]);
    const auto output = cwd.getChildFile (outputPath);
    const auto extension = input.getFileExtension();
    if (! extension.equalsIgnoreCase (".sfz") && ! extension.equalsIgnoreCase (".exs"))
        return usageError (input.getFileName().quoted() + " is not an SFZ or EXS file");

    const auto document = extension.equalsIgnoreCase (".sfz") ? InstrumentConverter::convertSfzFile (input)
                                                              : InstrumentConverter::convertExsFile (input);
    if (! document.ok())
    {
        std::cerr << "vqtool import: " << document.errorMessage() << "\n";
        return 1;
    }

    auto& preset = **document;
    preset.setAttribute (VQIds::sysSamplePath, input.getParentDirectory().getFullPathName());
    if (! VQPresetFile::write (preset, output))
    {
        std::cerr << "vqtool import: unable to write " << output.getFullPathName().quoted() << "\n";
        return 1;
    }
    std::cout << "Wrote " << output.getFullPathName() << "\n";
    return 0;
}
