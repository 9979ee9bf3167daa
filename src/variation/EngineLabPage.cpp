#include "variation/EngineLabPage.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/ThreadBoundary.h"
#include "core/WindowButtons.h"
#include "variation/VariationManager.h"

namespace tx5
{

namespace
{
const char* const engineNames[] = { "simple", "dynamic", "creative", "impact", "direct_morph", "spectral_clone",
                                    "power_synth", "ddsp_noise" };

const juce::Colour whitesmoke (0xfff5f5f5);

// Layout of the page.
constexpr int margin = 12;
constexpr int headerHeight = 28;
constexpr int titleWidth = 240;
constexpr int loadButtonWidth = 120;
// Tall enough for its fullest column (two labelled sliders: 18 + 24 + 6 + 18 + 24); 70 left the strength
// slider a sliver.
constexpr int controlsHeight = 90;
constexpr int engineColumnWidth = 220;
constexpr int mutationColumnWidth = 260;
constexpr int rowGap = 6;
constexpr int panelStripWidth = 280;
constexpr int panelInset = 4;
constexpr int columnInset = 2;
constexpr int parameterLabelHeight = 16;
constexpr int parameterSliderHeight = 22;
constexpr int parameterGap = 8;

void styleLabel (juce::Label& label, float alpha)
{
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, whitesmoke.withAlpha (alpha));
}

void setUpSlider (juce::Slider& slider, double minimum, double maximum, double step, double value, int boxWidth)
{
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, boxWidth, 18);
}

/** The last previewed file's path, shared by every page: a second click on it stops the preview. */
juce::String& lastPreviewedPath()
{
    static juce::String path;
    return path;
}
} // namespace

EngineLabPage::EngineLabPage (const InstanceServices& services) : services_ (services)
{
    titleLabel_.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel_.setJustificationType (juce::Justification::centredLeft);
    titleLabel_.setColour (juce::Label::textColourId, juce::Colour::fromString ("ff00FFFF"));
    addAndMakeVisible (titleLabel_);

    loadButton_.onClick = [this] { chooseFile(); };
    addAndMakeVisible (loadButton_);

    styleLabel (fileLabel_, 0.8f);
    addAndMakeVisible (fileLabel_);

    for (int i = 0; i < (int) std::size (engineNames); ++i)
        engineBox_.addItem (engineNames[i], i + 1);
    engineBox_.setSelectedId (1, juce::sendNotificationAsync);
    engineBox_.onChange = [this] { onEngineChanged(); };
    addAndMakeVisible (engineBox_);

    setUpSlider (countSlider_, 1.0, 20.0, 1.0, 10.0, 50);
    setUpSlider (rateSlider_, 0.0, 1.0, 0.01, 0.8, 60);
    setUpSlider (strengthSlider_, 0.0, 1.0, 0.01, 0.3, 60);
    for (auto* component : std::initializer_list<juce::Component*> { &countSlider_, &countLabel_, &rateSlider_, &rateLabel_,
                                                                     &strengthSlider_, &strengthLabel_ })
        addAndMakeVisible (component);

    preserveAdsrToggle_.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (preserveAdsrToggle_);

    generateButton_.onClick = [this] { generateVariations(); };
    addAndMakeVisible (generateButton_);

    variationGrid_ = std::make_unique<VariationExpansionGrid>();
    variationGrid_->onItemClicked_ = [this] (const juce::File& file) { previewFile (file); };
    addAndMakeVisible (*variationGrid_);

    audioEngine_.connect();

    if (auto* appState = services_.appState)
    {
        AppState::Binding binding;
        binding.id = bindingId;
        binding.version = 1;
        binding.save = [this] (juce::ValueTree& node) { saveState (node); };
        binding.restore = [this] (const juce::ValueTree& node) { restoreState (node); };
        binding_ = std::make_unique<AppState::ScopedBinding> (*appState, std::move (binding));
    }

    addAndMakeVisible (simpleParamsPanel_);
    setUpSimpleParameterControls();
    onEngineChanged();
}

EngineLabPage::~EngineLabPage()
{
    chooser_.reset();
    previewSource_.setPlaying (false);
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();
    binding_.reset();
}

void EngineLabPage::setUpSimpleParameterControls()
{
    const auto& table = engineLabParameters();
    for (size_t i = 0; i < table.size(); ++i)
    {
        auto& label = parameterLabels_[i];
        label.setText (table[i].label, juce::dontSendNotification);
        label.setFont (juce::Font (12.0f));
        styleLabel (label, 0.85f);
        simpleParamsPanel_.addAndMakeVisible (label);

        auto& slider = parameterSliders_[i];
        slider.setRange (table[i].minimum, table[i].maximum, table[i].step);
        slider.setTextValueSuffix (table[i].suffix);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 18);
        slider.setValue (table[i].initial, juce::sendNotificationAsync);
        simpleParamsPanel_.addAndMakeVisible (slider);
    }
    reverseToggle_.setToggleState (false, juce::dontSendNotification);
    simpleParamsPanel_.addAndMakeVisible (reverseToggle_);
}

void EngineLabPage::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2a2a2a), 0.0f, juce::Colour (0xff0d0d0d),
                                                       (float) getHeight()));
    g.fillRect (getLocalBounds());
}

void EngineLabPage::resized()
{
    // Rectangle's removeFrom* hand out at most what is left, so a small page squeezes the last strips to 0.
    auto area = getLocalBounds().reduced (margin);

    auto header = area.removeFromTop (headerHeight);
    // The root's buttons lie over the header: the update button at its right end, the window buttons in its
    // middle. A piece that would lie under the window buttons starts right of them; the file label takes the
    // wider side of them.
    const auto pageBounds = getLocalBounds();
    const auto notification = WindowButtonPlaces::notification (pageBounds);
    if (notification.intersects (header))
        header.setRight (juce::jmax (header.getX(), notification.getX() - 4));
    const auto windowButtons = WindowButtonPlaces::group (pageBounds).expanded (4, 0);
    const auto takeClearOfWindowButtons = [&header, &windowButtons] (int width)
    {
        if (header.withWidth (juce::jmin (width, header.getWidth())).intersects (windowButtons))
            header.setLeft (juce::jmin (header.getRight(), juce::jmax (header.getX(), windowButtons.getRight())));
        return header.removeFromLeft (width);
    };
    titleLabel_.setBounds (takeClearOfWindowButtons (titleWidth));
    loadButton_.setBounds (takeClearOfWindowButtons (loadButtonWidth));
    if (header.intersects (windowButtons))
    {
        if (windowButtons.getX() - header.getX() >= header.getRight() - windowButtons.getRight())
            header.setRight (juce::jmax (header.getX(), windowButtons.getX()));
        else
            header.setLeft (windowButtons.getRight());
    }
    fileLabel_.setBounds (header);

    auto controls = area.removeFromTop (controlsHeight);
    auto engineColumn = controls.removeFromLeft (engineColumnWidth);
    engineBox_.setBounds (engineColumn.removeFromTop (26));
    engineColumn.removeFromTop (rowGap);
    preserveAdsrToggle_.setBounds (engineColumn.removeFromTop (24));

    auto mutationColumn = controls.removeFromLeft (mutationColumnWidth);
    rateLabel_.setBounds (mutationColumn.removeFromTop (18));
    rateSlider_.setBounds (mutationColumn.removeFromTop (24));
    mutationColumn.removeFromTop (rowGap);
    strengthLabel_.setBounds (mutationColumn.removeFromTop (18));
    strengthSlider_.setBounds (mutationColumn.removeFromTop (24));

    countLabel_.setBounds (controls.removeFromTop (18));
    countSlider_.setBounds (controls.removeFromTop (24));
    controls.removeFromTop (rowGap);
    generateButton_.setBounds (controls.removeFromTop (28));

    if (simpleParamsPanel_.isVisible())
    {
        simpleParamsPanel_.setBounds (area.removeFromLeft (panelStripWidth).reduced (panelInset));
        layOutSimpleParameterControls();
    }
    variationGrid_->setBounds (area);
}

void EngineLabPage::layOutSimpleParameterControls()
{
    auto panel = simpleParamsPanel_.getLocalBounds();
    auto left = panel.removeFromLeft (panel.getWidth() / 2).reduced (columnInset);
    auto right = panel.reduced (columnInset);

    // The right column (eight sliders and Reverse) is the taller: on a short page its gaps close up first, so
    // that the last sliders and Reverse stay inside the panel.
    constexpr int rightRows = engineLabParameterCount - engineLabLeftColumnCount;
    const int spare = right.getHeight() - rightRows * (parameterLabelHeight + parameterSliderHeight) - parameterSliderHeight;
    const int gap = juce::jlimit (0, parameterGap, spare / rightRows);
    for (int i = 0; i < engineLabParameterCount; ++i)
    {
        auto& column = i < engineLabLeftColumnCount ? left : right;
        parameterLabels_[(size_t) i].setBounds (column.removeFromTop (parameterLabelHeight));
        parameterSliders_[(size_t) i].setBounds (column.removeFromTop (parameterSliderHeight));
        column.removeFromTop (gap);
    }
    reverseToggle_.setBounds (right.removeFromTop (parameterSliderHeight));
}

void EngineLabPage::chooseFile()
{
    chooser_ = std::make_unique<juce::FileChooser> ("Choose audio file", juce::File(), "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg");
    const juce::Component::SafePointer<EngineLabPage> safe (this);
    chooser_->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           [safe] (const juce::FileChooser& chooser)
                           {
                               if (safe != nullptr)
                                   safe->fileChosen (chooser.getResult());
                           });
}

void EngineLabPage::fileChosen (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    currentFile_ = file;
    fileLabel_.setText (file.getFileName(), juce::dontSendNotification);
}

void EngineLabPage::generateVariations()
{
    if (! currentFile_.existsAsFile())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Engine Lab",
                                                "Please load an audio file first.");
        return;
    }

    const auto engineText = engineBox_.getText();
    if (auto* bus = services_.bus)
    {
        auto* settings = new juce::DynamicObject();
        settings->setProperty ("mutationRate", rateSlider_.getValue());
        settings->setProperty ("mutationStrength", strengthSlider_.getValue());
        settings->setProperty ("preserveADSR", preserveAdsrToggle_.getToggleState());
        settings->setProperty ("defaultEngine", engineText);
        bus->publish ("tx5.variation.settings.changed", juce::var (settings));
    }

    const auto count = (int) countSlider_.getValue();
    variationGrid_->clear();
    variationGrid_->showPlaceholders (count);

    VariationManager::VariationRequest request;
    request.sampleIndex = 0;
    request.samplePath = currentFile_.getFullPathName();
    // The combo's ids are not engine numbers: the engine follows the text.
    request.engine = variationEngineFromString (engineText);
    request.count = count;
    if (engineText == "simple")
    {
        std::array<double, engineLabParameterCount> values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = parameterSliders_[i].getValue();
        request.params = collectSimpleParams (values, reverseToggle_.getToggleState());
    }

    const juce::Component::SafePointer<EngineLabPage> safe (this);
    VariationManager::requestVariations (
        services_.bus, request,
        [safe] (const VariationManager::VariationResult& result)
        {
            if (safe != nullptr)
                safe->showVariations (result.files, result.engine);
        },
        [safe] (int current, int total)
        {
            if (safe != nullptr)
                safe->variationGrid_->setProgress (current, total);
        },
        [safe] (const juce::String& error)
        {
            if (safe != nullptr)
                safe->variationGrid_->showError (error);
        });
}

void EngineLabPage::showVariations (const std::vector<juce::File>& files, VariationEngineId engine)
{
    variationGrid_->setVariations (files, engine);
    const juce::Component::SafePointer<EngineLabPage> safe (this);
    variationGrid_->onItemClicked_ = [safe] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->previewFile (file);
    };
    resized();
    repaint();
}

void EngineLabPage::previewFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    auto& lastPath = lastPreviewedPath();
    if (previewSource_.isPlaying() && file.getFullPathName() == lastPath)
    {
        previewSource_.setPlaying (false);
        lastPath.clear();
        return;
    }

    previewSource_.setPlaying (false);
    const auto request = ++previewRequest_;
    if (const auto cached = variationGrid_->getCachedSample (file))
    {
        startPreview (file, cached->buffer, cached->sampleRate);
        return;
    }

    // Decoded off the message thread; a later click or a gone page drops the result, a failure stays silent.
    const juce::Component::SafePointer<EngineLabPage> safe (this);
    runDetached (services_.registry, [safe, request, file]
    {
        runAtThreadBoundary ("[EngineLabPage]", "preview decode", [&]
        {
            juce::AudioFormatManager formats;
            registerBasicFormats (formats);
            auto audio = std::make_shared<juce::AudioBuffer<float>>();
            double sampleRate = 0.0;
            if (! readWholeFile (formats, file, *audio, sampleRate, DecodeBudget::oneShot()) || audio->getNumSamples() == 0)
                return;
            juce::MessageManager::callAsync ([safe, request, file, audio, sampleRate]
            {
                if (safe != nullptr && safe->previewRequest_ == request)
                    safe->startPreview (file, *audio, sampleRate);
            });
        });
    });
}

void EngineLabPage::startPreview (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    previewSource_.setBuffer (audio, sampleRate);
    if (audioEngine_.player_.getCurrentSource() == nullptr)
        audioEngine_.player_.setSource (&previewSource_);
    previewSource_.setPosition (0);
    previewSource_.setPlaying (true);
    lastPreviewedPath() = file.getFullPathName();
}

void EngineLabPage::onEngineChanged()
{
    simpleParamsPanel_.setVisible (engineBox_.getText() == "simple");
    resized();
}

void EngineLabPage::saveState (juce::ValueTree& node) const
{
    node.setProperty ("file", currentFile_.getFullPathName(), nullptr);
    node.setProperty ("engine", engineBox_.getText(), nullptr);
}

void EngineLabPage::restoreState (const juce::ValueTree& node)
{
    const auto path = node.getProperty ("file").toString();
    // A saved path is from outside: one that is not absolute would be read against the working folder.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        previewFile (juce::File (path));

    const auto engine = node.getProperty ("engine").toString();
    if (engine.isEmpty() || engineBox_.getNumItems() == 0)
        return;
    for (int i = 0; i < engineBox_.getNumItems(); ++i)
    {
        if (engineBox_.getItemText (i) == engine)
        {
            engineBox_.setSelectedItemIndex (i, juce::dontSendNotification);
            onEngineChanged();
            return;
        }
    }
}

} // namespace tx5
