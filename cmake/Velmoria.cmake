# Project-wide compile settings and the helpers every folder uses to declare
# its library and its tests.

add_compile_options(-Wall -Wextra)
if(VELMORIA_WERROR)
  add_compile_options(-Werror)
endif()

# Unity builds: the sources of a target are compiled a batch at a time, so
# the headers they share (the standard library, Asio, GoogleTest, Qt) are
# read and instantiated once per batch instead of once per file. Names at
# file scope (anonymous namespaces included) must therefore be unique within
# a library or a test folder.
if(VELMORIA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  # A batch includes the sources as if they were headers; GCC's warning about
  # a header's type using an anonymous namespace means nothing there.
  # GCC also sees through more of the code at once and then guesses that
  # members of std::optional and std::variant alternatives "may be used
  # uninitialized" where they cannot be; the guess depends on which files
  # share a batch, so it is not kept as an error.
  # (The first is C++'s only: the C sources, such as generated Wayland
  # protocol code, go without it.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage> -Wno-maybe-uninitialized)
  endif()
endif()

find_program(VELMORIA_CCACHE ccache)
if(VELMORIA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMORIA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMORIA_CCACHE})
  # The unity batches name their sources by absolute path; the cache is given
  # copies that name them relatively, so that another clone finds its objects.
  if(VELMORIA_UNITY)
    set(CMAKE_C_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/relative-unity ${PROJECT_SOURCE_DIR}
                                  ${VELMORIA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/relative-unity ${PROJECT_SOURCE_DIR}
                                    ${VELMORIA_CCACHE})
  endif()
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
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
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

# velmoria_folder_target(<out> <folder>)
# A target name for a folder of tests: its path below the repository root
# with the "tests" steps left out, each step capitalised, dashes dropped:
# VelmoriaMirrorHost/tests/session/x11 -> VelmoriaMirrorHostSessionX11.
function(velmoria_folder_target out folder)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  string(REPLACE "/" ";" steps "${relative}")
  set(name "")
  foreach(step ${steps})
    if(step STREQUAL "tests")
      continue()
    endif()
    string(REPLACE "-" ";" words "${step}")
    foreach(word ${words})
      string(SUBSTRING "${word}" 0 1 first)
      string(SUBSTRING "${word}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      string(APPEND name "${first}${rest}")
    endforeach()
  endforeach()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# velmoria_test_program(<out> <folder>)
# The name of the one test program of a folder declared with velmoria_tests.
function(velmoria_test_program out folder)
  velmoria_folder_target(name ${folder})
  set(${out} ${name}Tests PARENT_SCOPE)
endfunction()

# velmoria_support_objects(<out> <folder> <deps...>)
# The helpers of a test folder (<folder>/*.cpp), compiled once as an object
# library however many test programs link them: objects, not an archive, so
# that a helper which only registers itself (a test environment, a leak
# suppression) is linked as surely as a source of the program. The first
# program that asks for a folder gives it its dependencies.
function(velmoria_support_objects out folder)
  velmoria_folder_target(name ${folder})
  set(target ${name}Objects)
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(NOT sources)
    # Headers only.
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET ${target})
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${sources})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN} GTest::gtest GTest::gmock)
    foreach(dep ${ARGN})
      if(dep MATCHES "^Qt6::" OR dep STREQUAL "VelmoriaUI" OR dep MATCHES "Qt$")
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
      endif()
    endforeach()
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# velmoria_tests(<library> DIR <folder> [THREADS] [LABELS <labels...>]
#                [DEPS <targets...>] [SUPPORT <folders...>] [COST <n>]
#                [TIMEOUT <seconds>] [PROCESSORS <n>])
# One test program of every <folder>/*Tests.cpp (its name from
# velmoria_test_program), registered with CTest case by case. Every test
# gets the label "unit" unless LABELS names others (x11, keyring, audio,
# mdns, netns, wayland, gnome: tests that need a running service or root). THREADS marks a
# folder whose tests exercise threaded code: they get the label "threads"
# too and are also built and run under ThreadSanitizer. Helpers shared by
# the tests of a folder live in <folder>/support/*.cpp, and in the *.cpp of
# any SUPPORT folder given; each such folder is compiled once. COST marks a
# folder of long tests (about the seconds each takes under the sanitizers):
# CTest starts them first while it has no timings of its own, as in a fresh
# clone, so that they do not run alone at the end. TIMEOUT replaces the 120 s
# a test may take, for folders whose tests take a third of that alone under a
# sanitizer. PROCESSORS is how many of CTest's -j slots each test of the
# folder counts for: tests that run several whole programs at once.
function(velmoria_tests library)
  cmake_parse_arguments(ARG "THREADS" "DIR;COST;TIMEOUT;PROCESSORS" "LABELS;DEPS;SUPPORT" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_THREADS)
    list(APPEND ARG_LABELS threads)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${ARG_DIR}/*Tests.cpp")
  set(folders ${ARG_SUPPORT})
  if(EXISTS ${ARG_DIR}/support)
    list(PREPEND folders ${ARG_DIR}/support)
  endif()
  set(supportTargets "")
  foreach(folder ${folders})
    velmoria_support_objects(objects ${folder} ${library} ${ARG_DEPS})
    list(APPEND supportTargets ${objects})
  endforeach()
  velmoria_test_program(program ${ARG_DIR})
  add_executable(${program} ${tests})
  target_link_libraries(${program} PRIVATE ${supportTargets} ${library} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
  # CTest starts a test program for every case. As a position-independent
  # executable a program this size carries about a million relocations that
  # the dynamic loader applies at each start, a third of a sanitizer build's
  # start-up; linked at a fixed address it has none. (Not under
  # ThreadSanitizer, whose memory layout expects position-independent
  # programs.)
  if(NOT VELMORIA_TSAN)
    target_link_options(${program} PRIVATE -no-pie)
  endif()
  if(ARG_THREADS)
    add_dependencies(velmoria_threaded_tests ${program})
  endif()
  # gtest_discover_tests flattens a list-valued property into the others,
  # so several labels travel as one joined label ("unit-threads"); ctest -L
  # matches labels as regular expressions, so -L threads still finds it.
  string(REPLACE ";" "-" labels "${ARG_LABELS}")
  # The wayland tests share one desktop (its picture, its portal's chooser),
  # the gnome tests another (its windows, its keyboard, its portal's
  # dialog): each runs one at a time.
  set(lock "")
  if("wayland" IN_LIST ARG_LABELS)
    set(lock RESOURCE_LOCK velmoria-wayland-desktop)
  elseif("gnome" IN_LIST ARG_LABELS)
    set(lock RESOURCE_LOCK velmoria-gnome-desktop)
  endif()
  set(cost "")
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(processors "")
  if(ARG_PROCESSORS)
    set(processors PROCESSORS ${ARG_PROCESSORS})
  endif()
  # Listing the cases loads the whole program; a sanitizer build of one
  # linked against the video and capture libraries takes seconds to start
  # on a busy machine, beyond the default 5 s.
  gtest_discover_tests(${program}
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} ${lock} ${cost} ${processors}
      ENVIRONMENT "VELMORIA_ARTEFACTS_DIR=${CMAKE_BINARY_DIR}/artefacts")
endfunction()

# velmoria_qt_application_objects(<out> x11|offscreen)
# The test environment that makes a test program's QApplication, compiled
# once: on a private X server, or on Qt's offscreen platform.
function(velmoria_qt_application_objects out application)
  set(target VelmoriaQt${application}ApplicationObjects)
  if(NOT TARGET ${target})
    if(application STREQUAL "x11")
      set(source ${PROJECT_SOURCE_DIR}/VelmoriaUI/tests/x11/support/XvfbApplication.cpp)
    else()
      set(source ${PROJECT_SOURCE_DIR}/VelmoriaUI/tests/support/OffscreenApplication.cpp)
    endif()
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::Test VelmoriaTestSupport GTest::gtest)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# velmoria_qt_test_programs(<folder> <application>)
# The Qt test program of a folder declared with velmoria_tests: moc and the
# QApplication it runs in — "offscreen", "x11" (a private X server) or
# "none" (a program that only starts other programs).
function(velmoria_qt_test_programs folder application)
  velmoria_test_program(program ${folder})
  set_target_properties(${program} PROPERTIES AUTOMOC ON)
  if(application STREQUAL "x11" OR application STREQUAL "offscreen")
    velmoria_qt_application_objects(objects ${application})
    target_link_libraries(${program} PRIVATE ${objects})
  elseif(NOT application STREQUAL "none")
    message(FATAL_ERROR "velmoria_qt_test_programs: unknown application '${application}'")
  endif()
endfunction()

# velmoria_qt_test_without_folders()
# Qt Test's imported target compiles the build and source folders of every
# program that links it into that program (for QFINDTESTDATA, which these
# tests do not use). Absolute paths on the compile line keep a second checkout
# from reusing the compiler cache's objects, so they are left out. Called
# after each find_package(Qt6 ... Test): the imported target is per folder.
function(velmoria_qt_test_without_folders)
  if(NOT TARGET Qt6::Test)
    return()
  endif()
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  if(definitions)
    list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
  endif()
endfunction()
