# The JUCE modules, compiled once into one static library that every target links.
add_library(tx5_juce STATIC)

# The web view (WebKit2GTK in a helper process) needs only the headers here: JUCE loads libgtk-3.so and
# libwebkit2gtk-4.0.so at run time, so nothing links them and only the module that includes them sees them.
pkg_check_modules(TX5_WEB_VIEW REQUIRED webkit2gtk-4.0 gtk+-x11-3.0)
set_source_files_properties("${JUCE_MODULES_DIR}/juce_gui_extra/juce_gui_extra.cpp"
    TARGET_DIRECTORY tx5_juce
    PROPERTIES INCLUDE_DIRECTORIES "${TX5_WEB_VIEW_INCLUDE_DIRS}")

# JUCE 7.0.5's drag image calls a member function on itself after deleting itself, once it has handed a drag to
# the system (DragImageComponent::updateLocation after checkForExternalDrag). The call reads nothing of the object,
# but UBSan's check of its dynamic type does, which AddressSanitizer then reports as a use after free.
if(TX5_SANITIZE OR TX5_FUZZ)
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp"
        TARGET_DIRECTORY tx5_juce
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()

target_link_libraries(tx5_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        PkgConfig::TX5_AUDIO_LIBS
        PkgConfig::TX5_FFTW)

target_compile_definitions(tx5_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_DSP_USE_STATIC_FFTW=1
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XCURSOR=1)

# Consumers see the modules' headers and configuration, not their sources.
target_include_directories(tx5_juce INTERFACE $<TARGET_PROPERTY:tx5_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tx5_juce INTERFACE $<TARGET_PROPERTY:tx5_juce,COMPILE_DEFINITIONS>)
target_compile_features(tx5_juce PUBLIC cxx_std_17)
