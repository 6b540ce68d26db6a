# The libraries of the Windows build that are not found by their own CMake modules: the
# header-only ones copied into the cross prefix by scripts/build-windows.sh, and Vulkan through
# volk. Included from the top CMakeLists.txt when building for Windows.

find_path(ONDARINE_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ONDARINE_JSON_INCLUDE})

# spdlog and fmt as headers only: their compiled parts come inline.
find_path(ONDARINE_SPDLOG_INCLUDE spdlog/spdlog.h REQUIRED)
find_path(ONDARINE_FMT_INCLUDE fmt/format.h REQUIRED)
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ONDARINE_SPDLOG_INCLUDE};${ONDARINE_FMT_INCLUDE}"
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")

# Vulkan without an import library: volk loads vulkan-1.dll at run time and defines every entry
# point as a pointer. VK_NO_PROTOTYPES keeps <vulkan/vulkan.h> from declaring them as functions,
# and volk.h, included ahead of every source, declares the pointers under the same names, so the
# GPU code reads the same on both systems (the platform layer loads them, see vulkan_loader.hpp).
find_path(ONDARINE_VOLK_INCLUDE volk.h REQUIRED)
find_library(ONDARINE_VOLK_LIBRARY volk REQUIRED)
add_library(Vulkan::Vulkan INTERFACE IMPORTED)
set_target_properties(Vulkan::Vulkan PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ONDARINE_VOLK_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS VK_NO_PROTOTYPES
  INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:C,CXX>:--include=volk.h>"
  INTERFACE_LINK_LIBRARIES ${ONDARINE_VOLK_LIBRARY})
