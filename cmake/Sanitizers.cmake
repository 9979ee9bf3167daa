# Checked builds: one of TX5_SANITIZE (AddressSanitizer + UndefinedBehaviorSanitizer, leak checking on),
# TX5_TSAN (ThreadSanitizer) or TX5_FUZZ (clang, libFuzzer targets in fuzz/ over an ASan + UBSan build).
# Every one instruments the JUCE modules too, so faults inside JUCE calls are seen.
if((TX5_SANITIZE AND TX5_TSAN) OR (TX5_SANITIZE AND TX5_FUZZ) OR (TX5_TSAN AND TX5_FUZZ))
    message(FATAL_ERROR "TX5_SANITIZE, TX5_TSAN and TX5_FUZZ need separate build folders")
endif()
if(TX5_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TX5_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

set(TX5_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

if(TX5_SANITIZE OR TX5_TSAN OR TX5_FUZZ)
    # -O1 keeps the instrumented build quick to compile and run; line tables are enough for stack traces.
    add_compile_options(-O1 -fno-omit-frame-pointer -fno-optimize-sibling-calls
                        $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
else()
    # The optimiser's warnings differ under instrumentation; the normal build holds the line on them.
    list(APPEND TX5_WARNING_FLAGS -Werror)
endif()

if(TX5_SANITIZE)
    add_compile_options(-fsanitize=address,undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TX5_TSAN)
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
elseif(TX5_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Added to every checked program (tests, fuzz targets, TX5App): its default sanitizer options and suppressions.
set(TX5_SANITIZER_DEFAULTS "")
if(TX5_SANITIZE OR TX5_TSAN OR TX5_FUZZ)
    add_library(tx5_sanitizer_defaults OBJECT "${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerDefaults.cpp")
    target_compile_definitions(tx5_sanitizer_defaults PRIVATE
        TX5_SANITIZER_FOLDER="${PROJECT_SOURCE_DIR}/tests/sanitizers")
    set(TX5_SANITIZER_DEFAULTS $<TARGET_OBJECTS:tx5_sanitizer_defaults>)
endif()
