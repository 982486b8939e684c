# Walks over the targets of the tree once they all exist: for the settings given by kind
# of target (the precompiled headers, the tests' optimisation).

# Every target of `dir` and the folders below it.
function(corvane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    corvane_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# What a target is built as: "fuzz" (compile options of its own), "test" (links
# GoogleTest or the test support: the tests, their support, the benchmarks that use it),
# "code" (any other C++ target) or "" (no compiled sources of its own).
function(corvane_target_kind target out)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries "")
  endif()
  if(options MATCHES "fsanitize=fuzzer")
    set(${out} fuzz PARENT_SCOPE)
  elseif(libraries MATCHES "(^|;)(GTest::gtest|GTest::gtest_main|corvane_test_support)(;|$)")
    set(${out} test PARENT_SCOPE)
  else()
    set(${out} code PARENT_SCOPE)
  endif()
endfunction()

# The tests' own code without optimisation (CORVANE_OPTIMIZE_TEST_CODE=OFF): the -O0
# comes after the build type's level, which it overrides; the libraries under test keep
# theirs.
function(corvane_test_code_unoptimized)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    corvane_target_kind(${target} kind)
    if(kind STREQUAL "test" OR target STREQUAL "corvane_pch_tests")
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
endfunction()
