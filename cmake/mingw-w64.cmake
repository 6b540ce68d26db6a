# Cross-building the Windows program on Linux with MinGW-w64 (POSIX thread model, for
# std::thread). scripts/build-windows.sh builds the libraries into a prefix and passes it as
# ONDARINE_MINGW_PREFIX; everything is searched there and in the compiler's own sysroot, never
# in the host's folders. Programs (glslangValidator) are the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDARINE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDARINE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDARINE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDARINE_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ONDARINE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ONDARINE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The toolchain file is read again for every try-compile, where only the environment survives.
if(ONDARINE_MINGW_PREFIX)
  set(ENV{ONDARINE_MINGW_PREFIX} "${ONDARINE_MINGW_PREFIX}")
else()
  set(ONDARINE_MINGW_PREFIX "$ENV{ONDARINE_MINGW_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ONDARINE_MINGW_TRIPLET} ${ONDARINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${ONDARINE_MINGW_PREFIX})

# pkg-config reads only the prefix's .pc files, and with --static, so that the private
# libraries of each static library (glfw's gdi32, tiff's codecs) are linked too.
set(ENV{PKG_CONFIG_LIBDIR} "${ONDARINE_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# One file: the C and C++ runtimes and winpthread are linked in, so the program needs nothing
# beside it but the system's DLLs and its Vulkan loader.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine.
# Debian keeps wine64 out of PATH, behind its "wine" launcher.
find_program(ONDARINE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ONDARINE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ONDARINE_WINE})
endif()
