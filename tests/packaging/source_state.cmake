# Writes the state of the sources a build is made from to OUTPUT: one line
# per file the built module and test programs come from, its path below
# SOURCE_DIR and the SHA-256 of its contents. A build writes it each time it
# has built its bundle and test programs; the packaging tests compare it with
# the sources' state now and refuse a build made from other sources.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P source_state.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/* ${SOURCE_DIR}/bundle/* ${SOURCE_DIR}/cmake/*
  ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.txt)
list(APPEND files CMakeLists.txt VERSION)
list(SORT files)
set(state "")
foreach(f IN LISTS files)
  file(SHA256 ${SOURCE_DIR}/${f} sum)
  string(APPEND state "${f} ${sum}\n")
endforeach()
file(WRITE ${OUTPUT} "${state}")
