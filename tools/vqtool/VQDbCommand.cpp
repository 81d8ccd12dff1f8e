// vqtool db [--rebuild ROOT] [PATH...]
//     Opens the library database in the application-data folder (VQ_APPDATA_DIR), registers each
//     library folder or preset file as opening it in the program does (library row, preset rows,
//     the library's presets in the live search index), optionally rebuilds the search index over
//     ROOT, then prints the libraries, the presets and the live index as JSON.
// vqtool bench-db [--presets N] [--libraries L] [--dir FOLDER] [--keep]
//     Generates N presets in L library folders, rebuilds the search index over them in a fresh
//     database and prints the time (beside a plain walk of the same tree), the peak memory and
//     the time of searches over the result.
#include "VQJsonWriter.h"
#include "VQToolCommands.h"

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "library/VQLibraryInfo.h"

#include <sys/resource.h>

#include <iostream>

namespace
{
using Object = VQJsonObject;

// The file and cover-art URLs are written without query parameters, because toString (false)
// leaves those out.
juce::var libraryJson (const VQDatabaseSampleLibrary& row)
{
    return Object()
        .set ("id", row.sampleLibraryId)
        .set ("name", row.name)
        .set ("fileUrl", row.fileUrl.toString (false))
        .set ("productId", row.productId)
        .set ("coverArtUrl", row.coverArtUrl.toString (false))
        .set ("isFavorite", row.isFavorite)
        .set ("version", row.version.toString());
}

// sampleLibraryId matches the id that libraryJson writes, so a reader of the output can join the
// two lists on it.
juce::var presetJson (const VQDatabasePreset& row)
{
    return Object()
        .set ("id", row.presetId)
        .set ("sampleLibraryId", row.sampleLibraryId)
        .set ("name", row.name)
        .set ("fileUrl", row.fileUrl.toString (false))
        .set ("productId", row.productId)
        .set ("isFavorite", row.isFavorite);
}

// What opening a library in the program records:
// the library row, its presets' rows (stale ones removed) and their live index entries.
bool registerLibrary (VQDatabase& database, const juce::File& library)
{
    // A bundle's extension is dropped here, so "Strings.vqbundle" is recorded as "Strings".
    auto name = library.getFileNameWithoutExtension();
    juce::String productId;
    // A negative id means the library row could not be written. Returning at once leaves the
    // library's presets and index entries untouched, so no preset row is added under an id that
    // does not exist.
    const auto libraryId = database.addOrUpdateSampleLibrary (library, name, productId, {});
    if (libraryId < 0)
        return false;

    juce::Array<juce::URL> presets;
    // The extension test keeps only preset files out of whatever the search finds. The URLs
    // gathered here serve twice below: to spot stale rows, then to write the current ones.
    for (const auto& file : findPresetsAndLibraries (library, 2))
        if (file.hasFileExtension ("vqpreset"))
        {
            presets.add (juce::URL (file));
            // A preset that cannot be indexed is only reported. Its row is still written below and
            // the library still counts as registered, so the exit code does not change.
            if (! database.replaceSearchIndexEntry (file.getFullPathName(), file.getFullPathName(),
                                                    VQDatabase::displayNameOf (file),
                                                    VQDatabaseSearchIndexFile::preset))
                std::cerr << "vqtool db: The database class was unable to add preset to the search index.\n";
        }

    // A row is stale when its URL is not among the files just found. With rows for A and B and
    // files B and C, A is removed here, then B and C are written below. A library with no presets
    // left loses all the rows returned for it.
    for (const auto& row : database.getPresetsForSampleLibrary (libraryId))
        if (! presets.contains (row.fileUrl))
            database.removePreset (row.presetId);
    for (const auto& url : presets)
        database.addOrUpdatePreset (url.getLocalFile().getFileNameWithoutExtension(), url, libraryId, productId, {});
    return true;
}

// Only the folder directly holding the preset is tested as a library. If it is one, its row is
// written first, because the preset row needs the library's id. Unlike registerLibrary, this makes
// no search index call of its own and removes no stale rows.
bool registerPreset (VQDatabase& database, const juce::File& preset)
{
    const auto folder = preset.getParentDirectory();
    juce::String libraryName, productId;
    // Stays -1 when the folder is not a library, which is how a preset without a library is passed
    // on.
    int libraryId = -1;
    if (isSampleLibrary (folder))
        libraryId = database.addOrUpdateSampleLibrary (folder, libraryName, productId, {});
    return database.addOrUpdatePresetFile (preset, preset.getFileNameWithoutExtension(), libraryName, libraryId,
                                           productId) >= 0;
}

// Returns 2, the exit code for a bad command line; a command that was understood but failed gives
// 1.
int dbUsage (const juce::String& problem)
{
    std::cerr << "vqtool db: " << problem << "\nusage: vqtool db [--rebuild ROOT] [PATH...]\n";
    return 2;
}

// The peak covers the whole life of the process and never falls, so it includes work done before
// the part being measured. Linux gives ru_maxrss in KiB, so it needs no scaling. The struct starts
// zeroed, so a failed call reports 0.
juce::int64 peakResidentKiB()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (juce::int64) usage.ru_maxrss;
}

juce::int64 currentResidentKiB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    // For a line such as "VmRSS:   5124 kB", the text after the colon is trimmed to "5124 kB" and
    // the integer parser stops at the space, giving 5124. Where the file or the line is absent,
    // the result is 0.
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}
} // namespace

// The whole command line is parsed before the database is opened, so a usage error changes nothing
// on disk. Progress and errors go to stderr, which leaves stdout holding nothing but the JSON.
int runDbCommand (const juce::StringArray& args)
{
    juce::File rebuildRoot;
    juce::Array<juce::File> paths;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--rebuild")
        {
            if (++i >= args.size())
                return dbUsage ("--rebuild needs a folder");
            // getChildFile returns an absolute path as it stands and resolves a relative one
            // against the working directory, so both forms work. If the option is repeated, the
            // last folder wins.
            rebuildRoot = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
        }
        else if (args[i].startsWith ("--"))
            return dbUsage ("unknown option " + args[i]);
        else
            paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i]));
    }

    VQDatabase database ([] { return getDefaultSampleLibraryFolder(); });
    if (! database.isOpen())
    {
        std::cerr << "vqtool db: cannot open " << database.getDatabaseFile().getFullPathName() << "\n";
        return 1;
    }

    // A path that fails does not stop the run: the remaining paths are still tried and the JSON is
    // still printed, but the exit code becomes 1.
    int failures = 0;
    for (const auto& path : paths)
    {
        bool done = false;
        // The library test comes first, so a path that passes it is registered as a library
        // whatever its extension.
        if (isSampleLibrary (path))
            done = registerLibrary (database, path);
        else if (path.hasFileExtension ("vqpreset") && path.existsAsFile())
            done = registerPreset (database, path);
        else
            std::cerr << "vqtool db: " << path.getFullPathName() << " is neither a library nor a preset file\n";

        if (! done)
        {
            std::cerr << "vqtool db: could not register " << path.getFullPathName() << "\n";
            ++failures;
        }
    }

    // A default-constructed File means --rebuild was not given. The rebuild runs after the
    // registrations and before the index is read, so the printed entries show its outcome.
    if (rebuildRoot != juce::File())
        database.rebuildSearchIndex (rebuildRoot);

    juce::Array<juce::var> libraries, presets, index;
    for (const auto& row : database.getAllSampleLibraries())
        libraries.add (libraryJson (row));
    const auto presetRows = database.getAllPresets();
    for (const auto& row : presetRows)
        presets.add (presetJson (row));

    // Read only now, since the entries must come from the generation that is current after the
    // registrations and the rebuild.
    const auto generation = database.getCurrentIndex();
    for (const auto& entry : database.getSearchIndexEntries (generation))
        index.add (Object().set ("path", entry.path).set ("name", entry.name).set ("kind", entry.isPreset));

    VQJsonWriter::write (std::cout, Object()
                                        .set ("database", database.getDatabaseFile().getFullPathName())
                                        .set ("libraries", libraries)
                                        .set ("presets", presets)
                                        .set ("index", Object().set ("generation", generation).set ("entries", index)));
    return failures == 0 ? 0 : 1;
}

int runBenchDbCommand (const juce::StringArray& args)
{
    int presetCount = 10000, libraryCount = 200;
    juce::File folder;
    bool keep = false;
    for (int i = 0; i < args.size(); ++i)
    {
        // Moves i on to the option's value, so the loop does not see that value as an option. A
        // missing value gives an empty string, which getIntValue turns into 0, so "--presets" at
        // the end of the line is refused by the range check below.
        const auto value = [&] { return ++i < args.size() ? args[i] : juce::String(); };
        if (args[i] == "--presets")
            presetCount = value().getIntValue();
        else if (args[i] == "--libraries")
            libraryCount = value().getIntValue();
        else if (args[i] == "--dir")
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (args[i] == "--keep")
            keep = true;
        else
        {
            std::cerr << "vqtool bench-db: unknown argument " << args[i]
                      << "\nusage: vqtool bench-db [--presets N] [--libraries L] [--dir FOLDER] [--keep]\n";
            return 2;
        }
    }
    // This also catches text that is not a number, since it parses as 0. A library count of 0
    // would make the modulo in the generating loop divide by zero.
    if (presetCount < 1 || libraryCount < 1)
    {
        std::cerr << "vqtool bench-db: --presets and --libraries must be at least 1\n";
        return 2;
    }

    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vq-bench-db", "");
    const auto root = folder.getChildFile ("Sample Libraries");
    // The database lies beside the library tree, not in it, so neither the walk nor the rebuild
    // comes across it.
    const auto databaseFile = folder.getChildFile ("SampleLibrary.db");
    if (! root.createDirectory())
    {
        std::cerr << "vqtool bench-db: cannot create " << root.getFullPathName() << "\n";
        return 1;
    }
    databaseFile.deleteFile();

    // Half the libraries are ".vqbundle" folders, half plain folders with a description file;
    // each keeps its presets in two sub-folders. Every tenth library sits one folder deeper.
    for (int p = 0; p < presetCount; ++p)
    {
        // Presets are dealt out in turn, so 10000 presets over 200 libraries gives 50 each. Preset
        // 205 goes to library 5, a plain folder, under "Keys" because 205 % 3 is 1; preset 405
        // goes to the same library under "Pads". Preset 209 goes to library 9, inside "Collection
        // 0".
        const auto l = p % libraryCount;
        auto parent = (l % 10 == 9) ? root.getChildFile ("Collection " + juce::String (l / 10)) : root;
        auto library =
            parent.getChildFile ("Library " + juce::String (l).paddedLeft ('0', 3) + (l % 2 == 0 ? ".vqbundle" : ""));
        // The description is written with the library's first preset; later presets find the file
        // and skip this.
        if (l % 2 == 1 && ! library.getChildFile (VQLibraryInfo::fileName).existsAsFile())
        {
            library.createDirectory();
            writeLibraryInfo (library, "Bench Library " + juce::String (l), {}, {}, VersionNumber (1, 0, 0));
        }
        const auto preset = library.getChildFile (p % 3 == 0 ? "Pads" : "Keys")
                                .getChildFile ("Preset " + juce::String (p).paddedLeft ('0', 5) + ".vqpreset");
        preset.getParentDirectory().createDirectory();
        preset.replaceWithText ("<Vantelmorrick><groups/></Vantelmorrick>");
    }

    // Baseline in the same run: walking the same tree without the database.
    const auto walkStart = juce::Time::getMillisecondCounterHiRes();
    // Folders are counted as well as files, so treeItems is larger than the number of presets.
    const auto walked = findFilesRecursively (root, 10, juce::File::findFilesAndDirectories, "*").size();
    const auto walkMs = juce::Time::getMillisecondCounterHiRes() - walkStart;

    // Taken once the tree has been built and walked but before the database opens, as the starting
    // point against which the peak is read.
    const auto rssBefore = currentResidentKiB();
    // Opened before the clock starts, so rebuildMs leaves out the cost of creating the database.
    VQDatabase database ([root] { return root; }, databaseFile);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    database.rebuildSearchIndex (root);
    const auto rebuildMs = juce::Time::getMillisecondCounterHiRes() - start;
    // Read before the searches, so their result lists do not count towards the peak.
    const auto peak = peakResidentKiB();

    const auto searchStart = juce::Time::getMillisecondCounterHiRes();
    // Preset numbers are padded to five digits, so in the default set the names beginning with
    // this text are 01000 to 01999, which is 1000 presets.
    const auto found = database.searchIndex ("Preset 01", VQDatabaseSearchIndexFile::preset, root.getFullPathName());
    const auto searchMs = juce::Time::getMillisecondCounterHiRes() - searchStart;

    const auto allStart = juce::Time::getMillisecondCounterHiRes();
    const auto all = database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName());
    const auto allMs = juce::Time::getMillisecondCounterHiRes() - allStart;

    const auto nextStart = juce::Time::getMillisecondCounterHiRes();
    // The first hit of the search above is the starting point. The test for an empty result is
    // needed because front() on an empty container is undefined.
    const auto next = database.getNextPresetPath (all.empty() ? juce::String() : all.front().path);
    const auto nextMs = juce::Time::getMillisecondCounterHiRes() - nextStart;

    const auto generation = database.getCurrentIndex();
    const auto entries = database.getSearchIndexEntries (generation).size();

    // The container sizes are cast because juce::var has no constructor for size_t.
    VQJsonWriter::write (
        std::cout,
        Object()
            .set ("presets", presetCount)
            .set ("libraries", libraryCount)
            .set ("indexEntries", (int) entries)
            .set ("libraryRows", (int) database.getAllSampleLibraries().size())
            .set ("rebuildMs", rebuildMs)
            .set ("treeWalkMs", walkMs)
            .set ("treeItems", walked)
            .set ("peakRssKiB", peak)
            .set ("rssBeforeRebuildKiB", rssBefore)
            .set ("databaseBytes", databaseFile.getSize())
            .set ("search", Object().set ("text", "Preset 01").set ("hits", (int) found.size()).set ("ms", searchMs))
            .set ("searchAll", Object().set ("hits", (int) all.size()).set ("ms", allMs))
            .set ("nextPresetMs", nextMs)
            .set ("nextPresetFound", next.isNotEmpty()));

    if (! keep)
        folder.deleteRecursively();
    return 0;
}
