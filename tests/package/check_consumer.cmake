# Installs the build into a scratch prefix and builds a small C program against it, then runs it:
# with find_package(Morvane) (WAY=find_package) or with the flags that `pkg-config morvane`
# gives (WAY=pkg_config, with -DPKG_CONFIG=... -DCC=...).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()

if(WAY STREQUAL "find_package")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
                          -DCMAKE_PREFIX_PATH=${prefix}
                          "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}"
                          "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE status
                  OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer failed")
  endif()
  set(consumer ${WORK_DIR}/build/consumer)
elseif(WAY STREQUAL "pkg_config")
  # Only the installed .pc is seen, wherever the prefix's library directory is.
  file(GLOB_RECURSE pc ${prefix}/*/morvane.pc)
  if(NOT pc)
    message(FATAL_ERROR "no morvane.pc installed")
  endif()
  get_filename_component(pc_dir ${pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  foreach(query cflags libs variable=libdir)
    execute_process(COMMAND ${PKG_CONFIG} --${query} morvane OUTPUT_VARIABLE answer
                    RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "pkg-config --${query} morvane failed")
    endif()
    string(REGEX REPLACE "=.*" "" key ${query})
    separate_arguments(pc_${key} UNIX_COMMAND "${answer}")
  endforeach()
  get_filename_component(libdir "${pc_variable}" REALPATH)
  get_filename_component(expected ${prefix} REALPATH)
  if(NOT libdir MATCHES "^${expected}/")
    message(FATAL_ERROR "morvane.pc points at ${libdir}, not into ${prefix}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${CONSUMER_FLAGS}")
  set(consumer ${WORK_DIR}/consumer)
  execute_process(COMMAND ${CC} ${flags} ${pc_cflags} ${CONSUMER_DIR}/main.c -o ${consumer}
                          ${pc_libs} -Wl,-rpath,${libdir}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer with pkg-config's flags failed")
  endif()
else()
  message(FATAL_ERROR "WAY must be find_package or pkg_config")
endif()

execute_process(COMMAND ${consumer} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the consumer failed")
endif()
