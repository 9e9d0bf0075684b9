# Sanitizer and fuzzing builds. Each mode instruments the whole tree (every layer, test, program
# and fuzz target), so a report can point into any library of ours, not only into a harness.
# One mode per build folder (scripts/sanitize makes build-asan, build-tsan and build-fuzz):
#   KV_SANITIZE   AddressSanitizer + UndefinedBehaviorSanitizer; any undefined behaviour aborts.
#   KV_TSAN       ThreadSanitizer.
#   KV_LIBFUZZER  clang only: the tree carries libFuzzer's coverage (-fsanitize=fuzzer-no-link)
#                 plus ASan and UBSan; only the fuzz targets link the libFuzzer driver.
# Tests run through CTest get the sanitizer options and suppression files below by themselves.

if(KV_TSAN AND (KV_SANITIZE OR KV_LIBFUZZER))
  message(FATAL_ERROR "KV_TSAN cannot be combined with KV_SANITIZE or KV_LIBFUZZER: use a build folder of its own")
endif()
if(KV_LIBFUZZER AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KV_LIBFUZZER needs clang: configure with CC=clang CXX=clang++")
endif()

# Each test's time limit. Instrumented code runs several times slower (the ten-thousand-file
# transfer takes 20 s plain and about 4 min under ThreadSanitizer), so those builds allow more.
set(KV_TEST_TIMEOUT 300)
if(KV_SANITIZE OR KV_TSAN OR KV_LIBFUZZER)
  set(KV_TEST_TIMEOUT 900)
endif()

set(KV_SANITIZER_FLAGS "")
if(KV_SANITIZE OR KV_LIBFUZZER)
  list(APPEND KV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(KV_LIBFUZZER)
  list(APPEND KV_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()
if(KV_TSAN)
  list(APPEND KV_SANITIZER_FLAGS -fsanitize=thread)
endif()

if(KV_SANITIZER_FLAGS)
  list(APPEND KV_SANITIZER_FLAGS -fno-omit-frame-pointer)
  add_compile_options(${KV_SANITIZER_FLAGS})
  add_link_options(${KV_SANITIZER_FLAGS})

  # CTest runs this before any test (and before test discovery), so every test and every
  # program a test starts inherits the options; a run by hand takes them from scripts/sanitize.
  set(KV_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
  set(KV_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/tsan.supp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/SanitizerEnv.cmake.in
                 ${CMAKE_BINARY_DIR}/SanitizerEnv.cmake @ONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_BINARY_DIR}/SanitizerEnv.cmake)
endif()

# The link option that turns a fuzz target into a libFuzzer program.
set(KV_FUZZER_LINK_FLAGS "")
if(KV_LIBFUZZER)
  set(KV_FUZZER_LINK_FLAGS -fsanitize=fuzzer)
endif()
