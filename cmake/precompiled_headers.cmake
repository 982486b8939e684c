# Precompiled headers: Asio, nlohmann/json, fmt and the standard headers most sources use
# are parsed once per tree instead of once per source file (they are most of what every
# source reads). Three headers are built, each in a small target of its own, and every
# other target reuses one of them:
#   corvane_pch_engine  the libraries, the program and the benchmarks;
#   corvane_pch_tests   the same and GoogleTest, for every target that links GoogleTest;
#   corvane_pch_shell   the same and GTK/WebKit, for the shell layer only.
# A reused header must have been built with the compile flags of its user: every target
# here gets the global options and definitions, -pthread and FMT_SHARED (fmt::fmt), and
# clang accepts further definitions in the user. Targets with options of their own (the
# fuzz targets) or without fmt (the screen model) build without.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(PCH_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(PCH_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

set(CORVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <deque>
  <filesystem> <functional> <future> <map> <memory> <mutex> <optional> <shared_mutex> <span>
  <string> <string_view> <system_error> <thread> <unordered_map> <utility> <variant> <vector>
  <asio/awaitable.hpp> <asio/bind_cancellation_slot.hpp> <asio/bind_executor.hpp>
  <asio/cancellation_signal.hpp> <asio/co_spawn.hpp> <asio/experimental/as_tuple.hpp>
  <asio/experimental/deferred.hpp> <asio/experimental/parallel_group.hpp> <asio/io_context.hpp>
  <asio/ip/tcp.hpp> <asio/post.hpp> <asio/redirect_error.hpp> <asio/steady_timer.hpp>
  <asio/strand.hpp> <asio/this_coro.hpp> <asio/thread_pool.hpp> <asio/use_awaitable.hpp>
  <fmt/format.h> <nlohmann/json.hpp>
  ${CMAKE_CURRENT_LIST_DIR}/pch_instantiations.hpp)

# CMake wants a source in each target; the header is what these targets build.
set(CORVANE_PCH_SOURCE ${CMAKE_BINARY_DIR}/corvane_pch.cpp)
file(CONFIGURE OUTPUT ${CORVANE_PCH_SOURCE} CONTENT "// The source of the precompiled-header targets.\n")

# A user loads the header alone (CMake's default for clang also includes the list of
# headers as text after it, by an absolute path that ccache would hash).
set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)

set(CORVANE_PCH_EXTRA_engine "")
set(CORVANE_PCH_EXTRA_tests <gtest/gtest.h>)
set(CORVANE_PCH_EXTRA_shell <gtk/gtk.h> <webkit2/webkit2.h> <jsc/jsc.h>)
foreach(kind engine tests shell)
  set(target corvane_pch_${kind})
  add_library(${target} OBJECT ${CORVANE_PCH_SOURCE})
  target_link_libraries(${target} PRIVATE fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  target_precompile_headers(${target} PRIVATE ${CORVANE_PCH_HEADERS} ${CORVANE_PCH_EXTRA_${kind}})
  # The digest that ccache hashes in place of the header (cmake/pch_checksum.cmake),
  # written before any user of the header is compiled (corvane_use_precompiled_headers).
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/${target}.dir)
  set(pch ${dir}/cmake_pch.hxx.pch)
  set(defines $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  set(includes $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  add_custom_command(OUTPUT ${pch}.sum
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -pthread -Wno-pragma-system-header-outside-header "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
            "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>" -E -P -x c++-header ${dir}/cmake_pch.hxx -o ${pch}.i
    COMMAND ${CMAKE_COMMAND} -DPCH=${pch} -DPREPROCESSED=${pch}.i -P ${CMAKE_CURRENT_LIST_DIR}/pch_checksum.cmake
    DEPENDS ${pch} ${CMAKE_CURRENT_LIST_DIR}/pch_checksum.cmake
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target}_digest DEPENDS ${pch}.sum)
endforeach()
target_link_libraries(corvane_pch_tests PRIVATE GTest::gtest)
target_link_libraries(corvane_pch_shell PRIVATE PkgConfig::PCH_GTK3 PkgConfig::PCH_WEBKIT)

# Gives each C++ target of the tree the precompiled header that fits it (called once all
# targets exist).
function(corvane_use_precompiled_headers)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    corvane_target_kind(${target} kind)
    if(kind STREQUAL "" OR kind STREQUAL "fuzz" OR target MATCHES "^corvane_pch_")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT libraries)
      set(libraries "")
    endif()
    if(target STREQUAL "corvane_shell")
      set(pch corvane_pch_shell)
    elseif(kind STREQUAL "test")
      set(pch corvane_pch_tests)
    elseif(target STREQUAL "corvane_core" OR libraries MATCHES "(^|;)corvane_(core|shell|gui)(;|$)")
      set(pch corvane_pch_engine)
    else()
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${pch})
    add_dependencies(${target} ${pch}_digest)
  endforeach()
endfunction()
