# String resources of the library: the resource compiler qel_rc2cpp turns
# the resource files of this folder into C++ tables at build time.
#   QelIntegratorSDK.rc -> the library's own texts, the string resources
#                          of its module (g_QelLibraryStrings)
#   Common.rc           -> the English texts of the "Common" module, the
#                          default texts of the host process (g_QelCommonStrings)
# Included from xdk/CMakeLists.txt; appends the generated sources to
# QEL_XDK_SOURCES.

if(NOT TARGET qel_rc2cpp)
  add_executable(qel_rc2cpp ${CMAKE_CURRENT_LIST_DIR}/rc/rc2cpp.cpp)
endif()

# qel_compile_strings(<input.rc> <output.cpp> <symbol> [EXPORT])
function(qel_compile_strings input output symbol)
  set(flags)
  if(ARGN STREQUAL "EXPORT")
    set(flags --export)
  endif()
  get_filename_component(dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND qel_rc2cpp ${input} ${output} ${symbol} ${flags}
    DEPENDS ${input} qel_rc2cpp
    COMMENT "Compiling string resources ${input}"
    VERBATIM)
endfunction()

# qel_add_language_library(<target> <input.rc> <module> <language> <root>)
# A language resource library <root>/language/<language>/<module>_<language>.so
# holding the texts of <input.rc>. It links nothing: it is only a table.
function(qel_add_language_library target input module language root)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_strings.cpp)
  qel_compile_strings(${input} ${source} QelStringTable EXPORT)
  add_library(${target} MODULE ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  # Data only: nothing to instrument. (Instrumented, every such library
  # would register the same global name with the address sanitizer.)
  if(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${module}_${language}
    LIBRARY_OUTPUT_DIRECTORY ${root}/language/${language})
endfunction()

set(QEL_ENVIRONMENT_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/environment)
qel_compile_strings(${CMAKE_CURRENT_LIST_DIR}/QelIntegratorSDK.rc
                    ${QEL_ENVIRONMENT_GENERATED}/QelIntegratorSDK_strings.cpp g_QelLibraryStrings)
qel_compile_strings(${CMAKE_CURRENT_LIST_DIR}/Common.rc
                    ${QEL_ENVIRONMENT_GENERATED}/Common_strings.cpp g_QelCommonStrings)
list(APPEND QEL_XDK_SOURCES
     ${QEL_ENVIRONMENT_GENERATED}/QelIntegratorSDK_strings.cpp
     ${QEL_ENVIRONMENT_GENERATED}/Common_strings.cpp)
