# Helpers shared by every layer, test folder, fuzz target and benchmark.

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  if(KV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kv_layer(<target> <folder> DEPS ...): a static library of every .cpp/.c below <folder>,
# or an interface library while the folder has no sources yet.
function(kv_layer target dir)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KV_DEPS})
    kv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KV_DEPS})
  endif()
endfunction()

set(KV_ALL_LAYERS kv_app kv_lan kv_cloud kv_common kv_host kv_media kv_ui kv_graphics kv_foundation)
