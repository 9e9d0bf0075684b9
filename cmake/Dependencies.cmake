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
  Threads::Threads SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto OpenSSL::SSL CURL::libcurl
  LibXml2::LibXml2 nlohmann_json::nlohmann_json PkgConfig::LIBNL)

add_library(kv_deps_graphics INTERFACE)
target_link_libraries(kv_deps_graphics INTERFACE PNG::PNG JPEG::JPEG GIF::GIF TIFF::TIFF PkgConfig::CAIRO PkgConfig::PANGO)

add_library(kv_deps_media INTERFACE)
target_link_libraries(kv_deps_media INTERFACE PkgConfig::FFMPEG PkgConfig::SDL2)

add_library(kv_deps_app INTERFACE)
target_link_libraries(kv_deps_app INTERFACE ICU::i18n ICU::uc)

add_library(kv_deps_host INTERFACE)
target_link_libraries(kv_deps_host INTERFACE PkgConfig::SDL2)

# The reference cloud service deliberately shares no code with the client.
add_library(kv_deps_service INTERFACE)
target_include_directories(kv_deps_service INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(kv_deps_service INTERFACE PkgConfig::HTTPLIB
  Threads::Threads SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto OpenSSL::SSL LibXml2::LibXml2
  nlohmann_json::nlohmann_json PNG::PNG JPEG::JPEG GIF::GIF)
