/*
 * Times a click on a genre in the pattern library dialog against a generated database. genreJson
 * builds two genres as JSON from patternJson's entries, and the benchmark writes them below a
 * temporary resources root before it creates the dialog. The loop then switches back and forth
 * between the two genres, and a row count at the end shows whether the lists were really filled.
 */
#include "../analysis/DrumAudio.h"

#include "core/ResourcesRoot.h"
#include "patterns/PatternLibraryDialog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Writes 16 steps as ones and zeros, so hits 0, 8 and 10 give 1,0,0,0,0,0,0,0,1,0,1,0,0,0,0,0. The
// name goes in unescaped and must hold no quotes or backslashes.
juce::String patternJson (const juce::String& name, std::initializer_list<int> hits)
{
    juce::StringArray steps;
    for (int i = 0; i < 16; ++i)
        steps.add (std::find (hits.begin(), hits.end(), i) != hits.end() ? "1" : "0");
    return "{\"name\":\"" + name + "\",\"steps\":[" + steps.joinIntoString (",") + "],\"gridType\":16}";
}

/** A genre of 120 groups of kick, snare and hi-hat, of which the library lists 100. */
juce::String genreJson (const juce::String& genre)
{
    juce::StringArray kicks, snares, hats;
    for (int i = 0; i < 120; ++i)
    {
        // The three patterns of a group share this prefix, such as funk007 for i = 7.
        const auto group = genre + juce::String (i).paddedLeft ('0', 3);
        kicks.add (patternJson (group + "_Kick", { 0, 8, 10 }));
        snares.add (patternJson (group + "_Snare", { 4, 12, 14 }));
        hats.add (patternJson (group + "_HiHat", { 0, 2, 4, 6, 8, 10, 12, 14 }));
    }
    return "\"" + genre + "\":{\"kick\":{\"patterns\":[" + kicks.joinIntoString (",") + "]},\"snare\":{\"patterns\":["
           + snares.joinIntoString (",") + "]},\"hihat\":{\"patterns\":[" + hats.joinIntoString (",") + "]}}";
}

// A click on a genre of 100 database sets: its sets are built and its 100 rows recreated (target: under 100 ms).
void switchToAGenreOfAHundredSets (benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles on an
    // iteration count; each call then reuses one folder.
    static const auto home = juce::File::createTempFile ("pattern_library_bench_home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    const auto data = home.getChildFile ("data");
    data.createDirectory();
    data.getChildFile ("patterns_with_rolls.json")
        .replaceWithText ("{\"version\":\"2.0\",\"genres\":{" + genreJson ("funk") + "," + genreJson ("rock") + "}}");
    tx5::setResourcesRootOverride (home);
    {
        // The inner scope destroys the dialog while the resources root and the logger it ran with
        // are still in place.
        tx5::PatternLibraryDialog dialog { nullptr };
        int genre = 0;
        for (auto _ : state)
        {
            // Alternates 1, 0, 1, 0, so no click repeats the genre selected just before.
            genre = 1 - genre;
            dialog.selectGenre (genre);
            benchmark::DoNotOptimize (dialog.getPatternItems().data());
        }
        if (dialog.getPatternItems().size() != 100)
            state.SkipWithError ("expected 100 rows");
    }
    tx5::setResourcesRootOverride ({});
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (switchToAGenreOfAHundredSets)->Unit (benchmark::kMillisecond);
} // namespace
