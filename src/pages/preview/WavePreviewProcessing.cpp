// The wave preview page's PROCESS step: its controls, presets, threshold lines and the background render.

#include "pages/preview/WavePreviewPage.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"

namespace tx5
{

namespace
{
// Connects the process step's controls to the dynamics settings and renders the locked range in
// the background to show the processed waveform. A changed control is read into processingParams_,
// passed to processing_, and followed by triggerProcessingUpdate, which spaces the renders out and
// lets one run at a time. The worker reads the range from the file itself and posts its result to
// finishProcessingRender on the message thread. loadId_ ties a render to the loaded file, so a
// late result for another file is dropped. Presets replace the settings as a whole and then take
// the same route.
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// The least time in milliseconds between two accepted updates, so that dragging a slider does not
// start a render for every small movement.
constexpr juce::uint32 renderThrottleMs = 100;
} // namespace

void WavePreviewPage::initStep25Controls()
{
    // Added hidden; setStep25ControlsVisible shows them when the process step is reached.
    for (auto* control : step25_.all())
        addChildComponent (control);
    step25_.presetBox.onChange = [this] { onPresetSelected(); };
    step25_.saveButton.onClick = [this] { onSavePresetClicked(); };
    step25_.resetButton.onClick = [this] { onResetPresetClicked(); };
    populatePresetComboBox();

    for (auto& toggle : step25_.toggles)
    {
        auto* button = toggle.get();
        button->onClick = [this, button]
        {
            log ("[Preview] Step 2.5: Toggle changed - " + button->getButtonText() + " = "
                 + (button->getToggleState() ? "ON" : "OFF"));
            updateProcessingParams();
            triggerProcessingUpdate();
        };
    }
    for (auto& slider : step25_.sliders)
        slider->onValueChange = [this]
        {
            updateProcessingParams();
            triggerProcessingUpdate();
        };

    thresholdOverlay_ = std::make_unique<ThresholdLineOverlay>();
    addChildComponent (*thresholdOverlay_);
    // Ties a draggable threshold line to its slider. The line never writes the settings itself,
    // which leaves the slider's handler as the single way in.
    const auto connect = [this] (std::function<void (float)>& callback, int slider, const char* name)
    {
        // Keeping the bare name pointer is fine because the callers below pass string literals,
        // which last as long as the program.
        callback = [this, slider, name] (float dB)
        {
            log (juce::String ("[Preview] ThresholdOverlay -> ") + name + " slider: " + juce::String (dB, 1) + " dB");
            // The synchronous notification runs the slider's handler before this returns. Dragging
            // the gate line to -30 dB therefore moves the slider, updates the settings and places
            // the line again from them.
            step25_.sliders[(size_t) slider]->setValue (dB, juce::sendNotificationSync);
        };
    };
    connect (thresholdOverlay_->onGateThresholdChanged, Step25Controls::gateThreshold, "Gate");
    connect (thresholdOverlay_->onCompressorThresholdChanged, Step25Controls::compressorThreshold, "Compressor");
    connect (thresholdOverlay_->onLimiterThresholdChanged, Step25Controls::limiterCeiling, "Limiter");

    // Starts from default settings. syncUIFromParams does not touch processing_, hence the
    // separate call after it.
    syncUIFromParams (PreSliceParams {});
    processing_->setParams (processingParams_);
}

// Reads all the controls, not just the one that changed, and passes the result on to the processor
// and the threshold lines. Callers start the render themselves.
void WavePreviewPage::updateProcessingParams()
{
    step25_.readInto (processingParams_);
    processing_->setParams (processingParams_);
    const auto& gate = processingParams_.gate;
    const auto& comp = processingParams_.compressor;
    log ("[Preview] Step 2.5 params: gate " + juce::String (gate.enabled ? "ON" : "OFF") + " thr=" + juce::String (gate.threshold, 1)
         + " att=" + juce::String (gate.attack, 1) + " rel=" + juce::String (gate.release, 1) + " hold=" + juce::String (gate.hold, 1)
         + ", comp " + (comp.enabled ? "ON" : "OFF") + " amount=" + juce::String (comp.amount, 1));
    updateThresholdOverlay();
}

// Shows a complete set of settings and makes it current. It neither informs processing_ nor
// renders, so callers do both when they need it.
void WavePreviewPage::syncUIFromParams (const PreSliceParams& params)
{
    step25_.show (params);
    // Assigned after the controls are shown, so the given values stand even if showing them
    // changed processingParams_.
    processingParams_ = params;
    updateThresholdOverlay();
}

void WavePreviewPage::updateThresholdOverlay()
{
    // The workflow code may ask for an update before initStep25Controls has created the overlay.
    if (thresholdOverlay_ == nullptr)
        return;
    auto& overlay = *thresholdOverlay_;
    const auto& p = processingParams_;
    overlay.setGateThreshold (p.gate.threshold);
    overlay.setCompressorThreshold (p.compressor.threshold);
    overlay.setLimiterThreshold (p.limiter.ceiling);
    // A line shows only in the process step and only while its stage is on. The expander has no
    // line, so the expander alone leaves the overlay hidden.
    const bool inProcess = currentStep_ == stepProcess;
    overlay.setGateVisible (inProcess && p.gate.enabled);
    overlay.setCompressorVisible (inProcess && p.compressor.enabled);
    overlay.setLimiterVisible (inProcess && p.limiter.enabled);
    overlay.setVisible (inProcess && (p.gate.enabled || p.compressor.enabled || p.limiter.enabled));
    // Raised above the other components without taking the keyboard focus.
    if (overlay.isVisible())
        overlay.toFront (false);
}

// Run on each arrival at the process step, after currentStep_ has changed. Live processing is set
// to match the settings either way, but a render is started only if some stage is on.
void WavePreviewPage::enterProcessStep()
{
    if (processingSource_ != nullptr)
        processingSource_->setProcessingEnabled (hasActiveProcessing());
    if (hasActiveProcessing())
        triggerProcessingUpdate();
}

// Makes sure the last change in a quick series still gets rendered. However many calls come in,
// one timer is armed and renderPending_ records that work is left.
void WavePreviewPage::scheduleTrailingRender (juce::uint32 delayMs)
{
    renderPending_ = true;
    if (trailingRenderArmed_)
        return;
    trailingRenderArmed_ = true;
    delayedCalls_.callAfter ((int) delayMs, [this]
    {
        // Disarmed before the trigger, which may find itself too early and need to arm a new
        // timer.
        trailingRenderArmed_ = false;
        // A direct update in the meantime clears the flag, and then this late one has nothing left
        // to do.
        if (renderPending_)
            triggerProcessingUpdate();
    });
}

// The gate for all render requests. It puts off those that come too soon, switches live processing
// on or off, and starts a render only when the step, settings and file call for one and none is
// running.
void WavePreviewPage::triggerProcessingUpdate()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10
    // gives 16.
    const auto sinceLast = now - lastProcessingTriggerMs_;
    if (sinceLast < renderThrottleMs)
    {
        // Waits only for the rest of the interval: with the last update at 1000 and now at 1040,
        // the delay is 60 ms.
        scheduleTrailingRender (renderThrottleMs - sinceLast);
        return;
    }
    lastProcessingTriggerMs_ = now;
    renderPending_ = false;

    const bool anyEnabled = hasActiveProcessing();
    // A delayed render can fire after the user has left the step, and it ends here.
    if (currentStep_ != stepProcess)
    {
        log ("[Preview]   Not in Step 2.5, skipping processing");
        repaint();
        return;
    }
    if (processingSource_ != nullptr)
    {
        processingSource_->setProcessingEnabled (anyEnabled);
        log (juce::String ("[Preview]   Real-time processing: ") + (anyEnabled ? "ENABLED" : "DISABLED"));
    }
    if (! anyEnabled)
    {
        log ("[Preview]   No processing enabled, clearing processed waveform");
        processedReady_ = false;
        repaint();
        return;
    }
    if (processingInProgress_)
    {
        log ("[Preview]   Processing already in progress, skipping");
        renderPending_ = true; // one more render once this one is back
        return;
    }
    // The file may have been moved or deleted since it was loaded.
    if (! currentFile_.existsAsFile())
    {
        log ("[Preview]   No file loaded, skipping processing");
        repaint();
        return;
    }
    startProcessingRender();
}

// Starts one background render of the locked range. The worker gets copies of the values it needs
// and does not read the page's members, since the page can change or be deleted meanwhile.
void WavePreviewPage::startProcessingRender()
{
    processingInProgress_ = true;
    log ("[Preview]   Starting async processing...");
    repaint();

    // The worker only carries this along; it is looked at on the message thread, where it gives
    // null once the page is gone.
    juce::Component::SafePointer<WavePreviewPage> page (this);
    const int loadId = loadId_;
    const double start = lockedSelectionStart_, end = lockedSelectionEnd_;
    // The copied processing pointer shares ownership, so the processor outlives the page if the
    // render does.
    runDetached (services_.registry, [page, loadId, start, end, path = currentFile_.getFullPathName(), processing = processing_]
    {
        log ("[Preview] [BG] Processing thread started");
        std::shared_ptr<juce::AudioBuffer<float>> buffer;
        double rate = 0.0;
        try
        {
            juce::AudioFormatManager formats;
            registerBasicFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
            if (reader == nullptr)
            {
                log ("[Preview] [BG] ERROR: Could not create reader for file");
            }
            else
            {
                rate = reader->sampleRate;
                const auto first = (juce::int64) (rate * start);
                // Both ends are turned into sample positions before subtracting. At 44100 Hz, 1.5
                // s to 2.25 s gives 66150 to 99225, a count of 33075.
                const auto count = (juce::int64) (rate * end) - first;
                // The range as the file holds it: the buffer grows with what the decoder gives, whatever the
                // header claims.
                // Only the first two channels play, so only they count against the song's bound.
                auto section = std::make_shared<juce::AudioBuffer<float>>();
                auto budget = DecodeBudget::song();
                budget.maxChannels = 2;
                // An empty or reversed range is refused before anything is read, and a read that
                // yields no samples counts as failed too.
                if (count <= 0 || ! readSection (*reader, first, count, *section, budget, juce::File (path))
                    || section->getNumSamples() == 0)
                {
                    log ("[Preview] [BG] ERROR: Invalid sample range");
                }
                else
                {
                    processing->processOffline (*section, rate);
                    // Set only after processing has succeeded, so a null buffer tells
                    // finishProcessingRender that the render failed.
                    buffer = std::move (section);
                }
            }
        }
        catch (const std::exception& e)
        {
            // Exceptions end here so that the result is still posted below. Without that,
            // processingInProgress_ would stay set and hold back later renders.
            log ("[Preview] [BG] ERROR: render failed: " + juce::String (e.what()));
            buffer.reset();
        }
        catch (...)
        {
            log ("[Preview] [BG] ERROR: render failed");
            buffer.reset();
        }
        // Posted after success and failure alike, because components may only be touched on the
        // message thread.
        juce::MessageManager::callAsync ([page, loadId, buffer, rate]
        {
            if (auto* p = page.getComponent())
                p->finishProcessingRender (loadId, buffer, rate);
        });
    });
}

// Takes a render's result on the message thread. A result for another file returns without
// clearing processingInProgress_, which may by then belong to the new file's render. A failed
// render leaves the previous processed waveform in place.
void WavePreviewPage::finishProcessingRender (int loadId, std::shared_ptr<juce::AudioBuffer<float>> buffer, double sampleRate)
{
    // loadFile already ended the render of another file.
    if (loadId != loadId_)
        return;
    if (buffer != nullptr)
    {
        log ("[Preview] [UI] Loading processed buffer to thumbnail");
        loadProcessedAudioToThumbnail (*buffer, sampleRate);
        processedReady_ = true;
    }
    processingInProgress_ = false;
    repaint();
    // Changes made during the render are picked up now. The in-progress flag must be cleared
    // first, or the trigger would only mark the work as pending again.
    if (renderPending_)
        triggerProcessingUpdate();
}

// ---------------------------------------------------------------------------------------------- presets

void WavePreviewPage::populatePresetComboBox()
{
    auto& box = step25_.presetBox;
    box.clear (juce::dontSendNotification);
    // Ids start at 1 because a JUCE combo box uses 0 for no selection.
    int id = 1;
    for (const auto& name : presetManager_.getPresetNames())
        box.addItem (name, id++);
    // Silent, so filling the list does not load its first preset over the current settings.
    box.setSelectedId (1, juce::dontSendNotification);
}

void WavePreviewPage::onPresetSelected()
{
    const auto name = step25_.presetBox.getText();
    log ("[Preview]   Selected preset: " + name);
    // The box has no text when nothing is selected, so there is no preset to load.
    if (name.isEmpty())
        return;
    syncUIFromParams (presetManager_.loadPreset (name).params);
    processing_->setParams (processingParams_);
    triggerProcessingUpdate();
    log ("[Preview]   Preset loaded and applied");
}

// Takes the values from createDefault, not from the list. The first entry is selected silently so
// that onPresetSelected does not load it as well.
void WavePreviewPage::onResetPresetClicked()
{
    syncUIFromParams (ProcessingPreset::createDefault().params);
    processing_->setParams (processingParams_);
    step25_.presetBox.setSelectedId (1, juce::dontSendNotification);
    triggerProcessingUpdate();
    log ("[Preview]   Reset to Default preset");
}

void WavePreviewPage::onSavePresetClicked()
{
    auto* window = new juce::AlertWindow ("Save Preset", "Enter a name for the preset:", juce::MessageBoxIconType::QuestionIcon);
    window->addTextEditor ("presetName", "My Preset", "Preset Name:");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<WavePreviewPage> page (this);
    // The final true lets JUCE delete the window once it is dismissed. That happens after the
    // callback, so the text can still be read there.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([page, window] (int result)
    {
        const auto name = window->getTextEditorContents ("presetName");
        // 1 is the value given to the Save button. The page may have been deleted while the window
        // was open.
        if (auto* p = page.getComponent(); p != nullptr && result == 1)
            p->savePresetNamed (name);
    }), true);
}

// Stores the current settings as a user preset. An empty name is ignored, and a failed save leaves
// the list as it was.
void WavePreviewPage::savePresetNamed (const juce::String& name)
{
    if (name.isEmpty())
        return;
    ProcessingPreset preset;
    preset.name = name;
    preset.isFactory = false;
    preset.params = processingParams_;
    if (! presetManager_.saveUserPreset (preset))
    {
        log ("[Preview] ERROR: Failed to save preset: " + name);
        return;
    }
    log ("[Preview]   Preset saved: " + name);
    populatePresetComboBox();
    // Refilling the list selected its first entry, so the new name is put back, silently, as its
    // settings are already in use.
    step25_.presetBox.setText (name, juce::dontSendNotification);
}

} // namespace tx5
