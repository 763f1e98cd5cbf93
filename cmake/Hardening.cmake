# Debian's hardening flags for every program and library of the build: the programs read
# bytes from serial ports and the network. dpkg-buildflags gives them as a Debian package
# build gets them (every hardening feature: stack protector, _FORTIFY_SOURCE, format
# checks, read-only relocations bound at start-up, position-independent executables),
# without its optimisation and debug flags, which the build type sets.
#
# _FORTIFY_SOURCE needs optimisation: a build without it (Debug) leaves that one out.
option(QX_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(QX_HARDENING AND NOT QX_FUZZ AND NOT MSVC)
  find_program(QX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QX_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
  else()
    set(features "hardening=+all")
    if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
      string(APPEND features ",-fortify")
    endif()
    # reproducible=-all: no path maps or date warnings; the MAINT_STRIP: no -g -O2.
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${features} reproducible=-all"
                "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${QX_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DQX_HARDENING=OFF to build without")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      set(QX_HARDENING_${kind} ${flags})
    endforeach()
    add_compile_options(${QX_HARDENING_CPPFLAGS} ${QX_HARDENING_CXXFLAGS})
    add_link_options(${QX_HARDENING_LDFLAGS})
    list(JOIN QX_HARDENING_CPPFLAGS " " shown)
    list(JOIN QX_HARDENING_CXXFLAGS " " more)
    list(JOIN QX_HARDENING_LDFLAGS " " linked)
    message(STATUS "Hardening flags: ${shown} ${more} ${linked}")
  endif()
endif()
