# Every dependency is installed by tools/bootstrap; nothing is vendored.
find_package(Threads REQUIRED)
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # corvanel.exe ships alone, without zlib1.dll
endif()
find_package(ZLIB REQUIRED)

# Header-only libraries from Debian's /usr/include. The Windows build must not see the rest of
# /usr/include (glibc headers), so both builds read them through a folder of links.
set(CORVANEL_SYSINC "${CMAKE_BINARY_DIR}/sysinc")
file(MAKE_DIRECTORY "${CORVANEL_SYSINC}")
foreach(dir nlohmann fmt boost)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run tools/bootstrap")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${CORVANEL_SYSINC}/${dir}" SYMBOLIC)
endforeach()
add_library(corvanel_headers INTERFACE)
target_include_directories(corvanel_headers SYSTEM INTERFACE "${CORVANEL_SYSINC}")
# fmt from its headers alone, but its implementation compiled once (see fmt_library.cpp).
add_library(corvanel_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp")
target_include_directories(corvanel_fmt SYSTEM PUBLIC "${CORVANEL_SYSINC}")
target_link_libraries(corvanel_headers INTERFACE corvanel_fmt)

# SQLite amalgamation, unpacked by tools/bootstrap; built once per build tree.
set(CORVANEL_SQLITE_DIR "${CORVANEL_DEPS_DIR}/sqlite-3.50.4")
if(NOT EXISTS "${CORVANEL_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite amalgamation not found in ${CORVANEL_SQLITE_DIR}: run tools/bootstrap")
endif()
add_library(corvanel_sqlite STATIC "${CORVANEL_SQLITE_DIR}/sqlite3.c")
target_include_directories(corvanel_sqlite SYSTEM PUBLIC "${CORVANEL_SQLITE_DIR}")
target_compile_definitions(corvanel_sqlite
  PUBLIC SQLITE_THREADSAFE=1
  PRIVATE SQLITE_ENABLE_FTS5 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_DEPRECATED
          SQLITE_OMIT_LOAD_EXTENSION SQLITE_USE_URI=0)
# No debug information: nobody steps through SQLite, and without it its one large file compiles
# about a third faster, which shows on a two-core CI machine.
target_compile_options(corvanel_sqlite PRIVATE -O2 -g0 -w)
set_target_properties(corvanel_sqlite PROPERTIES C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
target_link_libraries(corvanel_sqlite PUBLIC Threads::Threads)

# GoogleTest from Debian's sources, built in each build tree.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -O1 -g0)
endforeach()
