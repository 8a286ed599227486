# The program built with file streams that fail or kill the process at a
# chosen write (see faulty_file_stream.h), or with a system write cut short
# (cut_writes.h), for the interrupted-run tests; and the wall clock that
# stands still (preload/fixed_clock.cc), loaded into a program whose runs
# are compared byte for byte.  Included by the test directory and, in a
# ThreadSanitizer build, by tests/threads.
set(MENDREL_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
file(GLOB FAULTY_PATCHER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/patcher/*.cc)
list(FILTER FAULTY_PATCHER_SOURCES EXCLUDE REGEX "/main\\.cc$")
add_executable(mendrel_faulty ${MENDREL_TESTS_DIR}/faults/faulty_main.cc
               ${MENDREL_TESTS_DIR}/faults/cut_writes.cc ${FAULTY_PATCHER_SOURCES})
target_include_directories(mendrel_faulty PRIVATE ${MENDREL_TESTS_DIR})
target_link_libraries(mendrel_faulty PRIVATE varkit)

add_library(mendrel_fixed_clock SHARED ${MENDREL_TESTS_DIR}/preload/fixed_clock.cc)
target_link_libraries(mendrel_fixed_clock PRIVATE ${CMAKE_DL_LIBS})
