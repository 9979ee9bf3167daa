# ONNX Runtime as an imported shared library; the set-up script unpacks it into TX5_ONNXRUNTIME_DIR.
set(TX5_ONNXRUNTIME_LIBRARY "${TX5_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")
if(NOT EXISTS "${TX5_ONNXRUNTIME_LIBRARY}" OR NOT EXISTS "${TX5_ONNXRUNTIME_DIR}/include/onnxruntime_c_api.h")
    message(FATAL_ERROR "ONNX Runtime not found in ${TX5_ONNXRUNTIME_DIR}: run scripts/setup.sh or set TX5_ONNXRUNTIME_DIR")
endif()

add_library(tx5_onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(tx5_onnxruntime PROPERTIES
    IMPORTED_LOCATION "${TX5_ONNXRUNTIME_LIBRARY}"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${TX5_ONNXRUNTIME_DIR}/include")

# Copies the runtime next to a target's output file.
function(tx5_copy_onnxruntime_next_to target destination)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${destination}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TX5_ONNXRUNTIME_LIBRARY}" "${destination}/libonnxruntime.so.1"
        VERBATIM)
endfunction()
