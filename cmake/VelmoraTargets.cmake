# With Ninja, AUTOMOC does not notice headers that a re-run glob adds, so a
# class with Q_OBJECT in a new header would link without its moc code. Every
# configure run therefore forgets the autogen stamp; automoc itself only
# regenerates what changed.
function(velmora_refresh_autogen target)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()

# One static library per source folder, its sources listed where it is
# declared. Includes name their layer (<core/LoginsStore.h>): the only include
# roots are src/ and the generated headers, so a file's layer shows in every
# include of it.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velmora_refresh_autogen(${name})
  velmora_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# The Qt headers that the tests of one folder include, compiled once for all
# of them: parsing them was most of the time of compiling a test (a test
# compiles in a third of the time with GCC, an eighth with clang). Once per
# folder, because QtTest takes the folder and the linked Qt modules from the
# compile definitions, and a precompiled header holds only where these match.
function(velmora_test_headers out)
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "velmora_headers_${_folder}" _target)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${_target}.cpp CONTENT "")
  add_library(${_target} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${_target}.cpp)
  target_link_libraries(${_target} PRIVATE velmora_testsupport Qt6::Test ${ARGN})
  target_precompile_headers(${_target} PRIVATE <QtTest/QtTest> <QSignalSpy> <QCoroTask>)
  set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
  set(${out} ${_target} PARENT_SCOPE)
endfunction()

# Every tests/<folder>/tst_<name>.cpp becomes one Qt Test executable linked
# against the libraries given for that folder.
function(velmora_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  # Compiling the headers costs about two tests' worth: worth it from three.
  list(LENGTH _tests _count)
  if(_count GREATER_EQUAL 3)
    velmora_test_headers(_headers ${ARG_LIBS})
  else()
    set(_headers "")
  endif()
  foreach(_src IN LISTS _tests)
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    velmora_refresh_autogen(${_name})
    if(_headers)
      target_precompile_headers(${_name} REUSE_FROM ${_headers})
      # A test's moc code is included by the test itself: this file is empty,
      # and loading the headers would take longer than compiling it.
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${_name}_autogen/mocs_compilation.cpp
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set_target_properties(${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${_name} PRIVATE velmora_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV}")
    velmora_schedule_test(${_name})
  endforeach()
endfunction()
