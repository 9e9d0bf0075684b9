# System libraries, all from Debian packages installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
# ICU: the pinyin initials of the explorer's name order (Han-Latin transliteration).
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(LIBNL REQUIRED IMPORTED_TARGET libnl-genl-3.0)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
# Debian builds cpp-httplib as a library; its classes change layout with the feature macros it
# was built with, so its users take them from pkg-config.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(kv_deps_foundation INTERFACE)
target_link_libraries(kv_deps_foundation INTERFACE
  Threads::Threads SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto OpenSSL::SSL
  LibXml2::LibXml2 nlohmann_json::nlohmann_json PkgConfig::LIBNL ${CMAKE_DL_LIBS})
# libcurl is opened on its first request (platform/foundation/CurlLibrary.cpp): its headers only.
get_target_property(KV_CURL_INCLUDES CURL::libcurl INTERFACE_INCLUDE_DIRECTORIES)
if(KV_CURL_INCLUDES)
  target_include_directories(kv_deps_foundation INTERFACE ${KV_CURL_INCLUDES})
endif()
get_target_property(KV_CURL_FILE CURL::libcurl IMPORTED_LOCATION)
if(NOT KV_CURL_FILE)
  get_target_property(KV_CURL_FILE CURL::libcurl IMPORTED_LOCATION_RELEASE)
endif()
if(NOT KV_CURL_FILE)
  set(KV_CURL_FILE ${CURL_LIBRARY_RELEASE})
endif()

# Libraries that most runs never call (the media codecs, the window toolkit, TIFF) or call only
# after start-up (libcurl) are not linked: each pulls tens of further libraries that the loader
# would map and relocate at every start. The code opens them on first use (core::LazyLibrary) by the exact names (SONAME) of the
# files it was built against; only their headers are used here.
function(kv_soname out library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
  if(dump MATCHES "SONAME[ \t]+([^ \t\n]+)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "cannot read the SONAME of ${library}")
  endif()
endfunction()

# kv_lazy_library(<source> <library files>): <source> gets KV_SONAME_<NAME>="<soname>" for each
# (libavformat.so -> KV_SONAME_AVFORMAT, libSDL2.so -> KV_SONAME_SDL2); only that file needs them.
function(kv_lazy_library source library_files)
  set(defs "")
  foreach(file ${library_files})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "^lib" "" stem ${stem})
    string(REGEX REPLACE "-.*$" "" stem ${stem})
    string(TOUPPER ${stem} key)
    kv_soname(soname ${file})
    list(APPEND defs KV_SONAME_${key}="${soname}")
  endforeach()
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/${source} APPEND PROPERTY COMPILE_DEFINITIONS ${defs})
endfunction()

add_library(kv_deps_graphics INTERFACE)
target_link_libraries(kv_deps_graphics INTERFACE PNG::PNG JPEG::JPEG GIF::GIF PkgConfig::CAIRO PkgConfig::PANGO)
target_include_directories(kv_deps_graphics INTERFACE ${TIFF_INCLUDE_DIRS})
kv_lazy_library(platform/graphics/ImageTiff.cpp "${TIFF_LIBRARIES}")
kv_lazy_library(platform/foundation/CurlLibrary.cpp "${KV_CURL_FILE}")

add_library(kv_deps_media INTERFACE)
target_include_directories(kv_deps_media INTERFACE ${FFMPEG_INCLUDE_DIRS} ${SDL2_INCLUDE_DIRS})
target_compile_options(kv_deps_media INTERFACE ${SDL2_CFLAGS_OTHER})
kv_lazy_library(platform/media/MediaLibraries.cpp "${FFMPEG_LINK_LIBRARIES};${SDL2_LINK_LIBRARIES}")

# What tests, fuzz targets and benchmarks link when they call these libraries themselves
# (to make fixtures); the product's own calls still go through the lazy groups.
add_library(kv_deps_direct INTERFACE)
target_link_libraries(kv_deps_direct INTERFACE PkgConfig::FFMPEG PkgConfig::SDL2 TIFF::TIFF CURL::libcurl)

add_library(kv_deps_app INTERFACE)
target_link_libraries(kv_deps_app INTERFACE ICU::i18n ICU::uc)

add_library(kv_deps_host INTERFACE)
target_link_libraries(kv_deps_host INTERFACE kv_deps_media)

# The reference cloud service deliberately shares no code with the client.
add_library(kv_deps_service INTERFACE)
target_include_directories(kv_deps_service INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(kv_deps_service INTERFACE PkgConfig::HTTPLIB
  Threads::Threads SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto OpenSSL::SSL LibXml2::LibXml2
  nlohmann_json::nlohmann_json PNG::PNG JPEG::JPEG GIF::GIF)
