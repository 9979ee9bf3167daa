#include "pages/preview/TooltipOverlay.h"
#include "support/FuzzEnvironment.h"

// "tooltip_settings.json" as the wave preview's tutorial layer reads it; what it read writes back and reads
// the same.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    static const auto* messages = juce::MessageManager::getInstance(); // for the overlay's buttons
    juce::ignoreUnused (messages);

    const auto file = tx5::TooltipOverlay::settingsFile();
    tx5::fuzz::writeInput (file, data, size);
    tx5::TooltipOverlay overlay; // reads the file
    overlay.setBounds (0, 0, 800, 600);
    overlay.forceShowTooltip ("step1_intro");
    juce::Image image (juce::Image::ARGB, 800, 600, true);
    juce::Graphics g (image);
    overlay.paintEntireComponent (g, false);

    overlay.saveSettings();
    const tx5::TooltipOverlay reread;
    if (reread.isSpanish() != overlay.isSpanish() || reread.hasSeenTooltip ("step1_intro") != overlay.hasSeenTooltip ("step1_intro"))
        __builtin_trap();

    for (const auto& backup : file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                        "tooltip_settings.json.bak*"))
        backup.deleteFile();
    return 0;
}
