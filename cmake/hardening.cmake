# Release builds (Release, RelWithDebInfo) get the usual hardening of a distribution package:
# a position-independent executable, the stack protector, fortified libc calls, and read-only
# relocations bound at start-up. Debug, sanitizer and fuzz builds are left alone: fortify needs
# optimisation, and the sanitizers bring their own checks. The static release binary has its
# own set (cmake/release.cmake), since a static PIE is linked differently.
option(TOLLCALLER_HARDENING "Harden release builds (PIE, stack protector, fortify, RELRO, BIND_NOW)" ON)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(TOLLCALLER_HARDENING AND NOT TOLLCALLER_SANITIZE AND NOT TOLLCALLER_FUZZ AND NOT TOLLCALLER_STATIC)
  set(tollcaller_release "$<CONFIG:Release,RelWithDebInfo>")

  check_pie_supported(OUTPUT_VARIABLE tollcaller_pie_message LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()

  # Some toolchains define _FORTIFY_SOURCE already; undefining it first keeps -Werror builds
  # free of a redefinition warning.
  add_compile_options("$<${tollcaller_release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TOLLCALLER_HAS${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options("$<${tollcaller_release}:${flag}>")
    endif()
  endforeach()

  # RELRO and BIND_NOW are ELF linker settings; Apple's linker has neither (nor needs them).
  if(NOT APPLE)
    add_link_options("$<${tollcaller_release}:LINKER:-z,relro;LINKER:-z,now>")
  endif()
endif()
