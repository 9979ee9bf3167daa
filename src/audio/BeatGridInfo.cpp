/*
 * Lays out beat times at a fixed tempo in two passes, backwards from the downbeat and then
 * forwards to the end of the audio.
 */
#include "audio/BeatGridInfo.h"

#include <algorithm>

namespace tx5
{

void BeatGridInfo::rebuildBeats()
{
    beats.clear();
    const double tempo = bpmResult.bpm;
    // No tempo, length or bar size leaves the grid empty.
    if (tempo <= 0.0 || audioLengthSec <= 0.0 || beatsPerBar <= 0)
        return;

    const double period = 60.0 / tempo;
    std::vector<GridBeat> before;
    // At 120 bpm in 4/4 with the downbeat at 1.2 s, k = 1 gives 0.7 s, beat 4 of bar -1, and k = 2
    // gives 0.2 s, beat 3.
    for (int k = 1; downbeatTime - k * period >= 0.0; ++k)
    {
        const int beatInBar = beatsPerBar - ((k - 1) % beatsPerBar);
        before.push_back ({ downbeatTime - k * period, beatInBar, -((k - 1) / beatsPerBar) - 1, beatInBar == 1 });
    }
    std::reverse (before.begin(), before.end());
    beats = std::move (before);

    int beatInBar = 1, bar = 0;
    // Counted by index so long files do not drift by accumulated rounding.
    for (int k = 0;; ++k)
    {
        const double t = downbeatTime + k * period;
        if (t >= audioLengthSec)
            break;
        beats.push_back ({ t, beatInBar, bar, beatInBar == 1 });
        if (++beatInBar > beatsPerBar)
        {
            beatInBar = 1;
            ++bar;
        }
    }
}

} // namespace tx5
