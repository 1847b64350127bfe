# The Python module: the package python/dla with its native part _dla, built from the same
# sources, in the build folder's python/ (put that on PYTHONPATH), and installed by cmake --install.
# It is built for one interpreter, DLA_PYTHON_EXECUTABLE: /usr/bin/python3 where it exists, the one
# Debian's python3-numpy and python3-distributed serve, since the python3 first on the PATH may be
# another. Sanitizer and fuzz builds leave it out: a module under them needs its runtime preloaded.
set(DLA_PYTHON_BUILT OFF)
if(DLA_PYTHON AND NOT DLA_SANITIZE AND NOT DLA_TSAN AND NOT DLA_FUZZ)
  if(EXISTS /usr/bin/python3)
    set(dla_default_python /usr/bin/python3)
  else()
    find_program(dla_default_python NAMES python3)
  endif()
  set(DLA_PYTHON_EXECUTABLE "${dla_default_python}" CACHE FILEPATH "The interpreter the Python module is built for")
  set(Python_EXECUTABLE "${DLA_PYTHON_EXECUTABLE}")
  find_package(Python COMPONENTS Interpreter Development.Module QUIET)
  if(Python_FOUND)
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python_FOUND)
    message(STATUS "dla: the Python module is not built: no headers for ${DLA_PYTHON_EXECUTABLE}"
                   " (Debian: apt-get install python3-dev pybind11-dev python3-numpy)")
  elseif(NOT pybind11_FOUND)
    message(STATUS "dla: the Python module is not built: pybind11 was not found"
                   " (Debian: apt-get install pybind11-dev python3-pybind11 python3-numpy)")
  else()
    set(DLA_PYTHON_BUILT ON)
    message(STATUS "dla: the Python module is built for ${Python_EXECUTABLE} (Python ${Python_VERSION})")
    # The module is a shared object, so the library it holds is built again as position-independent
    # code; the program keeps its own.
    add_library(dla_core_pic STATIC ${DLA_CORE_SOURCES} ${DLA_VIEW_BUNDLE_SOURCE})
    add_dependencies(dla_core_pic dla_view_script)
    set_target_properties(dla_core_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
    foreach(layer ${DLA_LAYERS})
      target_include_directories(dla_core_pic PUBLIC src/${layer})
    endforeach()
    target_link_libraries(dla_core_pic PUBLIC Threads::Threads)
    target_compile_definitions(dla_core_pic PUBLIC DLA_VERSION="${PROJECT_VERSION}")
    target_link_libraries(dla_core_pic PRIVATE dla_warnings)

    set(dla_package ${CMAKE_BINARY_DIR}/python/dla)
    pybind11_add_module(_dla NO_EXTRAS python/dla_module.cpp)
    target_link_libraries(_dla PRIVATE dla_core_pic dla_warnings)
    set_target_properties(_dla PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dla_package})
    file(GLOB dla_package_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/dla/*.py)
    add_custom_target(dla_python_package ALL
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dla_package}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dla_package_sources} ${dla_package}
      DEPENDS ${dla_package_sources}
      COMMENT "The dla package in ${dla_package}")
    add_dependencies(_dla dla_python_package)

    set(DLA_PYTHON_INSTALL_DIR "lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/dist-packages"
        CACHE PATH "Where cmake --install puts the dla package, under the prefix unless absolute")
    install(TARGETS _dla LIBRARY DESTINATION ${DLA_PYTHON_INSTALL_DIR}/dla)
    install(FILES ${dla_package_sources} DESTINATION ${DLA_PYTHON_INSTALL_DIR}/dla)
    # The installed dla-sweep finds the package from wherever the prefix is: the interpreter reads
    # only some prefixes' dist-packages, so the script is given the package's place relative to
    # its own (or the absolute one).
    if(IS_ABSOLUTE "${DLA_PYTHON_INSTALL_DIR}")
      set(dla_sweep_package "${DLA_PYTHON_INSTALL_DIR}")
    else()
      file(RELATIVE_PATH dla_sweep_package /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${DLA_PYTHON_INSTALL_DIR})
    endif()
    file(READ ${CMAKE_SOURCE_DIR}/python/bin/dla-sweep dla_sweep_text)
    string(REPLACE "PACKAGE_DIR = None" "PACKAGE_DIR = \"${dla_sweep_package}\"" dla_sweep_text "${dla_sweep_text}")
    file(WRITE ${CMAKE_BINARY_DIR}/python/installed/dla-sweep "${dla_sweep_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/bin/dla-sweep)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/python/installed/dla-sweep DESTINATION ${CMAKE_INSTALL_BINDIR})

    if(DLA_TESTS)
      # The Python tests, one CTest test each file; they skip with a note where NumPy or Dask
      # are missing.
      file(GLOB dla_python_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/tests/test_*.py)
      foreach(test_file ${dla_python_tests})
        get_filename_component(test_name ${test_file} NAME_WE)
        add_test(NAME python.${test_name}
                 COMMAND ${Python_EXECUTABLE} -m unittest -v ${test_name}
                 WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/python/tests)
        set_tests_properties(python.${test_name} PROPERTIES
          ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;DLA_BINARY=$<TARGET_FILE:dla>;DLA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          TIMEOUT 300 LABELS slow)
      endforeach()
      # Its half-second bound is for a machine not busy with the other tests.
      set_tests_properties(python.test_interrupt PROPERTIES RUN_SERIAL ON)
    endif()
  endif()
endif()
