// What each page of the root component costs while nobody touches it: a real window under Xvfb, left
// alone for TX5_REST_SECONDS (default 10) seconds. One row per page, then the animated pages on scaled screens,
// then the plug-in's editor, then the window system's own cost of 60 full repaints a second.
// Run: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bench/tx5_bench --benchmark_filter=AtRest

#include "PumpMessages.h"

#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/root/RootComponent.h"
#include "plugin/TX5AudioProcessor.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tx5
{

namespace
{
constexpr int windowWidth = 1100;
constexpr int windowHeight = 750;

/** utime + stime of this process, in seconds. */
double processCpuSeconds()
{
    std::ifstream stat ("/proc/self/stat");
    std::string line;
    std::getline (stat, line);
    // The command name may hold spaces; the fields after it are plain.
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (line.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stoull (field);
        else if (index == 15)
        {
            stime = std::stoull (field);
            break;
        }
    }
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

double restSeconds()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TX5_REST_SECONDS", "10").getDoubleValue();
    return value > 0.0 ? value : 10.0;
}

/** Runs the message loop for a time as the program's own loop runs it. Message thread. */
void runMessageLoop (int milliseconds)
{
    bool done = false;
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

bool startJuce()
{
    static const bool started = []
    {
        test::sandboxUserFolders();
        // Kept to the end of the process: JUCE's shutdown order at exit is not the benchmark's concern.
        auto* environment = new test::JuceEnvironment();
        environment->SetUp();
        setWebServiceBaseUrl ("http://127.0.0.1:9"); // the banner's fetch fails at once and keeps its own slides
        return test::hasDisplay();
    }();
    return started;
}

/** The window's content: times each paint pass of everything under it. */
class PaintClock final : public juce::Component
{
public:
    explicit PaintClock (juce::Component& content) : startMark_ (start_), content_ (content)
    {
        addAndMakeVisible (startMark_);
        addAndMakeVisible (content_);
    }

    void resized() override
    {
        startMark_.setBounds (getLocalBounds());
        content_.setBounds (getLocalBounds());
    }
    void paintOverChildren (juce::Graphics&) override
    {
        ticks_ += juce::Time::getHighResolutionTicks() - start_;
        ++frames_;
    }

    void reset()
    {
        ticks_ = 0;
        frames_ = 0;
    }
    int frames() const { return frames_; }
    double paintSeconds() const { return juce::Time::highResolutionTicksToSeconds (ticks_); }

private:
    /** Painted first in every pass, unclipped, so an opaque page above cannot hide it. */
    struct StartMark final : juce::Component
    {
        explicit StartMark (juce::int64& start) : start_ (start)
        {
            setPaintingIsUnclipped (true);
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics&) override { start_ = juce::Time::getHighResolutionTicks(); }
        juce::int64& start_;
    };

    juce::int64 start_ = 0;
    StartMark startMark_;
    juce::Component& content_;
    juce::int64 ticks_ = 0;
    int frames_ = 0;
};

class RestWindow final : public juce::DocumentWindow
{
public:
    explicit RestWindow (juce::Component& content)
        : juce::DocumentWindow ("Tobrix at rest", juce::Colours::black, 0, false), clock_ (content)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&clock_, false);
        setBounds (40, 40, windowWidth, windowHeight);
        clock_.setSize (windowWidth, windowHeight);
        addToDesktop();
        setVisible (true);
    }
    ~RestWindow() override { clearContentComponent(); }

    PaintClock& clock() { return clock_; }

private:
    PaintClock clock_;
};

/** Leaves the window alone for the rest time after a settling second and fills the row's counters. */
void measureAtRest (benchmark::State& state, RestWindow& window)
{
    runMessageLoop (1000);
    for (auto _ : state)
    {
        window.clock().reset();
        const auto seconds = restSeconds();
        const auto cpuBefore = processCpuSeconds();
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        runMessageLoop ((int) (seconds * 1000.0));
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        const auto cpu = processCpuSeconds() - cpuBefore;
        const auto frames = window.clock().frames();
        state.SetIterationTime (wall);
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
        state.counters["frames_per_s"] = frames / wall;
        state.counters["paint_ms_per_frame"] = frames > 0 ? 1000.0 * window.clock().paintSeconds() / frames : 0.0;
    }
}

/** The root component in a real window on one of its pages, left alone. */
void measurePageAtRest (benchmark::State& state, int page)
{
    ServiceRegistry registry;
    EventBus bus;
    ServiceLocator::initialise (&registry, &bus);
    {
        auto root = std::make_unique<RootComponent> (InstanceServices::fromLocator());
        root->attachEventBus();
        RestWindow window (*root);
        root->switchTo (page);
        measureAtRest (state, window);
    }
    ServiceLocator::shutdown();
}

void BM_PageAtRest (benchmark::State& state)
{
    if (! startJuce())
    {
        state.SkipWithError ("no display: run under Xvfb");
        return;
    }
    measurePageAtRest (state, (int) state.range (0));
}

/** A page on a scaled screen (JUCE's global scale, argument 1 in percent): its kept pictures are made once at
    that scale, so the cost is the larger window's, not pictures made again per frame. */
void BM_PageAtRestScaled (benchmark::State& state)
{
    if (! startJuce())
    {
        state.SkipWithError ("no display: run under Xvfb");
        return;
    }
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) state.range (1) / 100.0f);
    measurePageAtRest (state, (int) state.range (0));
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

void BM_PluginEditorAtRest (benchmark::State& state)
{
    if (! startJuce())
    {
        state.SkipWithError ("no display: run under Xvfb");
        return;
    }
    auto processor = std::make_unique<TX5AudioProcessor>();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        RestWindow window (*editor);
        measureAtRest (state, window);
    }
    processor.reset();
}

/** A page that repaints all of itself at the home page's 60 Hz and draws nothing (argument 0) or one prepared
    frame (argument 1): what the window system costs before a page draws a pixel of its own. */
class FullRepaintPage final : public juce::Component, private juce::Timer
{
public:
    explicit FullRepaintPage (bool drawsFrame)
    {
        setOpaque (true);
        if (drawsFrame)
            frame_ = juce::Image (juce::Image::RGB, windowWidth, windowHeight, true);
        startTimerHz (60);
    }
    void paint (juce::Graphics& g) override
    {
        if (frame_.isValid())
            g.drawImageAt (frame_, 0, 0);
    }

private:
    void timerCallback() override { repaint(); }
    juce::Image frame_;
};

void BM_FullRepaintFloor (benchmark::State& state)
{
    if (! startJuce())
    {
        state.SkipWithError ("no display: run under Xvfb");
        return;
    }
    FullRepaintPage page (state.range (0) != 0);
    RestWindow window (page);
    measureAtRest (state, window);
}

void pageArguments (benchmark::internal::Benchmark* bench)
{
    for (int page = 0; page < RootComponent::numPages; ++page)
        bench->Arg (page);
}
} // namespace

BENCHMARK (BM_PageAtRest)->Apply (pageArguments)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
// The animated pages with kept pictures: home, processing, wave editor.
BENCHMARK (BM_PageAtRestScaled)
    ->ArgsProduct ({ { 0, 2, 4 }, { 150, 200 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
BENCHMARK (BM_PluginEditorAtRest)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_FullRepaintFloor)->Arg (0)->Arg (1)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace tx5
