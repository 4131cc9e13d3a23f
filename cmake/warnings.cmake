# Every project target links this interface library to get the same warning set.
add_library(tollcaller_warnings INTERFACE)
target_compile_options(tollcaller_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(TOLLCALLER_WERROR)
  target_compile_options(tollcaller_warnings INTERFACE -Werror)
endif()
