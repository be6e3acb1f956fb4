# Where the Python module goes: the extension suffix of the interpreter,
# and its site-packages folder below the install prefix.
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  find_package(Python3 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
endif()
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c
    "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'platbase': '', 'base': ''}).lstrip('/')); print(sysconfig.get_config_var('EXT_SUFFIX'))"
  OUTPUT_VARIABLE qel_python_paths OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" qel_python_paths "${qel_python_paths}")
list(GET qel_python_paths 0 qel_python_site)
list(GET qel_python_paths 1 QEL_PYTHON_EXT_SUFFIX)
set(QEL_PYTHON_INSTALL_DIR "${qel_python_site}" CACHE STRING
    "Where the Python module is installed, relative to the prefix")
file(RELATIVE_PATH QEL_PYTHON_TO_LIB ${CMAKE_INSTALL_PREFIX}/${QEL_PYTHON_INSTALL_DIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
