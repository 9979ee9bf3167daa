#pragma once

#include <thread>

namespace tx5
{

/** Measures a sample text in the nine font sizes the pages use, on its own thread, so the typefaces are
    cached before the first window paints. The thread is joined before the logger goes at shutdown. */
class FontWarmer
{
public:
    FontWarmer() = default;
    ~FontWarmer();

    /** Message thread. Start-up does not wait for it. */
    void start();

    /** Message thread; waits for the measurement to end (a few milliseconds). */
    void join();

    static constexpr int numFontCombos = 9;

private:
    static void warmFonts();

    std::thread thread_;
};

} // namespace tx5
