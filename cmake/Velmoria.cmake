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

# Sanitizer builds keep full debug information for their reports, compressed:
# uncompressed, the sanitized test programs fill many gigabytes of disk.
if(VELMORIA_SANITIZE OR VELMORIA_TSAN)
  add_compile_options(-gz)
  add_link_options(-gz)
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

# velmoria_library(<name> DIR <folder> [DEPS <targets...>] [EXCLUDE <subfolders...>])
# One static library from every .cpp below <folder>, leaving out tests/ and
# the subfolders named in EXCLUDE (libraries of their own).
# Headers are included by their path from the repository root.
function(velmoria_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(subfolder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${subfolder}/")
  endforeach()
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

# The test programs of the folders that asked for THREADS: the programs the
# ThreadSanitizer tree builds (cmake --build build-tsan --target
# velmoria_threaded_tests) and runs (ctest -L threads).
add_custom_target(velmoria_threaded_tests)

# velmoria_tests(<library> DIR <folder> [THREADS] [LABELS <labels...>]
#                [DEPS <targets...>] [SUPPORT <folders...>])
# One test program per <folder>/*Tests.cpp, each registered with CTest case
# by case. Every test gets the label "unit" unless LABELS names others
# (x11, keyring, audio, mdns, netns: tests that need a running service or
# root). THREADS marks a folder whose tests exercise threaded code: they get
# the label "threads" too and are also built and run under ThreadSanitizer.
# Helpers shared by the tests of a folder live in <folder>/support/*.cpp,
# and in the *.cpp of any SUPPORT folder given.
function(velmoria_tests library)
  cmake_parse_arguments(ARG "THREADS" "DIR" "LABELS;DEPS;SUPPORT" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_THREADS)
    list(APPEND ARG_LABELS threads)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${ARG_DIR}/*Tests.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${ARG_DIR}/support/*.cpp")
  foreach(folder ${ARG_SUPPORT})
    file(GLOB extra CONFIGURE_DEPENDS "${folder}/*.cpp")
    list(APPEND support ${extra})
  endforeach()
  foreach(test ${tests})
    get_filename_component(testName ${test} NAME_WE)
    add_executable(${testName} ${test} ${support})
    target_link_libraries(${testName} PRIVATE ${library} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${testName} PRIVATE ${PROJECT_SOURCE_DIR})
    if(ARG_THREADS)
      add_dependencies(velmoria_threaded_tests ${testName})
    endif()
    # gtest_discover_tests flattens a list-valued property into the others,
    # so several labels travel as one joined label ("unit-threads"); ctest -L
    # matches labels as regular expressions, so -L threads still finds it.
    string(REPLACE ";" "-" labels "${ARG_LABELS}")
    # Listing the cases loads the whole program; a sanitizer build of one
    # linked against the video and capture libraries takes seconds to start
    # on a busy machine, beyond the default 5 s.
    gtest_discover_tests(${testName}
      DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT 120)
  endforeach()
endfunction()

# velmoria_qt_test_programs(<folder> <application>)
# The Qt test programs of a folder declared with velmoria_tests: moc, the
# artefacts folder for their pictures, and the QApplication they run in —
# "offscreen", "x11" (a private X server) or "none" (programs that only start
# other programs).
function(velmoria_qt_test_programs folder application)
  file(GLOB programs CONFIGURE_DEPENDS ${folder}/*Tests.cpp)
  foreach(program ${programs})
    get_filename_component(name ${program} NAME_WE)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_compile_definitions(${name} PRIVATE VELMORIA_ARTEFACTS_DIR="${CMAKE_BINARY_DIR}/artefacts")
    if(application STREQUAL "x11")
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/VelmoriaUI/tests/x11/support/XvfbApplication.cpp)
    elseif(application STREQUAL "offscreen")
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/VelmoriaUI/tests/support/OffscreenApplication.cpp)
    elseif(NOT application STREQUAL "none")
      message(FATAL_ERROR "velmoria_qt_test_programs: unknown application '${application}'")
    endif()
  endforeach()
endfunction()
