# Project-wide compile settings and the helpers every folder uses to declare
# its library and its tests.

add_compile_options(-Wall -Wextra)
if(VELMORIA_WERROR)
  add_compile_options(-Werror)
endif()

find_program(VELMORIA_CCACHE ccache)
if(VELMORIA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMORIA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMORIA_CCACHE})
endif()

find_program(VELMORIA_MOLD mold)
if(VELMORIA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(VELMORIA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORIA_TSAN)
  if(VELMORIA_SANITIZE)
    message(FATAL_ERROR "VELMORIA_TSAN and VELMORIA_SANITIZE cannot be combined: ThreadSanitizer excludes AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model std::atomic_thread_fence (GCC warns with
  # -Wtsan). Asio's fenced blocks only duplicate the ordering its scheduler's
  # mutex already gives, so they are left out; the one fence left (a reference
  # count's acquire) is tolerated. The whole tree is built alike, so the
  # choice is the same in every translation unit.
  add_compile_definitions(ASIO_DISABLE_FENCED_BLOCK)
  add_compile_options(-Wno-tsan)
endif()

# velmoria_library(<name> DIR <folder> [DEPS <targets...>])
# One static library from every .cpp below <folder>, leaving out tests/.
# Headers are included by their path from the repository root.
function(velmoria_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velmoria_tests(<library> DIR <folder> [LABELS <labels...>] [DEPS <targets...>])
# One test program per <folder>/*Tests.cpp, each registered with CTest case
# by case. Every test gets the label "unit" unless LABELS names others
# (x11, keyring, audio, e2e: tests that need a running service).
# Helpers shared by the tests of a folder live in <folder>/support/*.cpp.
function(velmoria_tests library)
  cmake_parse_arguments(ARG "" "DIR" "LABELS;DEPS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${ARG_DIR}/*Tests.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${ARG_DIR}/support/*.cpp")
  foreach(test ${tests})
    get_filename_component(testName ${test} NAME_WE)
    add_executable(${testName} ${test} ${support})
    target_link_libraries(${testName} PRIVATE ${library} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${testName} PRIVATE ${PROJECT_SOURCE_DIR})
    # gtest_discover_tests flattens a list-valued property into the others,
    # so several labels travel as one joined label ("unit-threads"); ctest -L
    # matches labels as regular expressions, so -L threads still finds it.
    string(REPLACE ";" "-" labels "${ARG_LABELS}")
    gtest_discover_tests(${testName}
      DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES LABELS "${labels}" TIMEOUT 120)
  endforeach()
endfunction()
