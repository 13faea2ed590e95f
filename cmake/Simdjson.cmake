# simdjson as the static library `simdjson_static`, compiled from the library's own source file
# (singleheader/simdjson.cpp of Debian's source package, which scripts/setup.sh puts in
# /usr/local/src/simdjson-<version>) against the header that libsimdjson-dev installed. Debian
# ships the library only shared; built in, it costs a short-lived program such as the hook no
# dynamic loading. It is compiled without the project's warnings and sanitizers, as the shared
# library was.
find_package(simdjson REQUIRED)
find_file(SIMDJSON_SOURCE simdjson.cpp PATHS /usr/local/src/simdjson-${simdjson_VERSION} NO_DEFAULT_PATH)
if(NOT SIMDJSON_SOURCE)
  message(FATAL_ERROR "simdjson ${simdjson_VERSION}'s source file is missing from "
    "/usr/local/src/simdjson-${simdjson_VERSION}: run scripts/setup.sh")
endif()
add_library(simdjson_static STATIC ${SIMDJSON_SOURCE})
target_link_libraries(simdjson_static PUBLIC Threads::Threads)
target_compile_definitions(simdjson_static PUBLIC
  $<TARGET_PROPERTY:simdjson::simdjson,INTERFACE_COMPILE_DEFINITIONS>)
