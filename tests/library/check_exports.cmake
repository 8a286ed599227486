# The shared library exports its public interface and nothing of the private
# headers: no class declared outside include/varkit/ (the formats' bases and
# areas, the file and memory streams, the platform's files) may show among
# its dynamic symbols, and the public entry points must.
#   cmake -DLIBRARY=<libvarkit.so> -DSOURCE_DIR=<tree> -P check_exports.cmake
execute_process(COMMAND nm -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

foreach(needed "varkit::OpenBase(" "varkit::NewBase(" "vtable for varkit::MessageBase"
               "varkit::InstallStreamFactories()" "varkit::platform::DescribeFailure["
               "varkit::MessageBase::OpenReadOnly(" "varkit::SyncWrittenFiles()"
               "varkit::Cp866ToUtf8[" "varkit::FailureText[" "varkit::CopyFormatExtras(")
  string(FIND "${symbols}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not export ${needed}")
  endif()
endforeach()

file(GLOB_RECURSE private_headers ${SOURCE_DIR}/common/*.h ${SOURCE_DIR}/formats/*.h
     ${SOURCE_DIR}/msgbase/*.h ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/streams/*.h)
set(hidden_classes)
foreach(header ${private_headers})
  file(STRINGS ${header} lines REGEX "^(class|struct) [A-Za-z_]+ ")
  foreach(line ${lines})
    string(REGEX REPLACE "^(class|struct) ([A-Za-z_]+) .*" "\\2" name "${line}")
    list(APPEND hidden_classes ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES hidden_classes)
if(NOT hidden_classes)
  message(FATAL_ERROR "no class found in the private headers under ${SOURCE_DIR}")
endif()
foreach(name ${hidden_classes})
  if(symbols MATCHES "varkit::(platform::)?${name}::")
    message(FATAL_ERROR "${LIBRARY} exports the private class ${name}")
  endif()
endforeach()
list(LENGTH hidden_classes count)
message(STATUS "exports checked; ${count} private classes hidden")
