# GLSL shaders compiled to SPIR-V with glslangValidator at build time and embedded as byte arrays.
#
# Included from the top CMakeLists.txt: every app/src/shaders/*.vert|*.frag|*.comp becomes
# generated/shaders/<name>_<stage>.cpp, appended to ONDARINE_SHADER_SOURCES, and all of them are
# declared in generated/shaders/shader_blobs.hpp.
# Run with "cmake -P" (EMBED_INPUT, EMBED_OUTPUT, EMBED_SYMBOL set), it writes one .cpp file.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ "${EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes to a line keeps the generated file readable in a diff.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${EMBED_OUTPUT}"
    "// Generated from ${EMBED_INPUT}; do not edit.\n"
    "#include \"shaders/shader_blobs.hpp\"\n\n"
    "namespace ondarine::shaders {\n"
    "namespace {\nconst unsigned char bytes[] = {\n  ${bytes}\n};\n}  // namespace\n"
    "const Blob ${EMBED_SYMBOL}{bytes, ${byte_count}};\n"
    "}  // namespace ondarine::shaders\n")
  return()
endif()

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

file(GLOB ONDARINE_GLSL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/src/shaders/*.vert
  ${CMAKE_SOURCE_DIR}/app/src/shaders/*.frag
  ${CMAKE_SOURCE_DIR}/app/src/shaders/*.comp)
list(SORT ONDARINE_GLSL_SOURCES)

set(shader_dir ${CMAKE_BINARY_DIR}/generated/shaders)
file(MAKE_DIRECTORY ${shader_dir})
set(blob_declarations "")

foreach(glsl ${ONDARINE_GLSL_SOURCES})
  get_filename_component(file_name ${glsl} NAME)
  string(REPLACE "." "_" symbol ${file_name})
  set(spirv ${shader_dir}/${file_name}.spv)
  set(embedded ${shader_dir}/${symbol}.cpp)
  # Compute kernels use subgroup operations, which need SPIR-V 1.3 (Vulkan 1.1).
  get_filename_component(stage ${glsl} LAST_EXT)
  set(target_env vulkan1.0)
  if(stage STREQUAL ".comp")
    set(target_env vulkan1.1)
  endif()
  add_custom_command(
    OUTPUT ${spirv}
    COMMAND ${GLSLANG_VALIDATOR} -V --target-env ${target_env} --quiet -o ${spirv} ${glsl}
    DEPENDS ${glsl}
    COMMENT "glslang ${file_name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${spirv} -DEMBED_OUTPUT=${embedded} -DEMBED_SYMBOL=${symbol}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${spirv} ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
  list(APPEND ONDARINE_SHADER_SOURCES ${embedded})
  string(APPEND blob_declarations "extern const Blob ${symbol};\n")
endforeach()

# Written only when its text changes, so a reconfigure does not rebuild every user of it.
file(CONFIGURE OUTPUT ${shader_dir}/shader_blobs.hpp CONTENT
"// Generated list of the embedded SPIR-V shaders; do not edit.
#pragma once

#include <cstddef>

namespace ondarine::shaders {

struct Blob {
  const unsigned char* data;
  std::size_t size;
};

${blob_declarations}
}  // namespace ondarine::shaders
" @ONLY)
