# Release builds (Release, RelWithDebInfo) get the usual hardening of a distribution package:
# a position-independent executable, the stack protector, fortified libc calls, and read-only
# relocations bound at start-up. Debug, sanitizer and fuzz builds are left alone: fortify needs
# optimisation, and the sanitizers bring their own checks. The static release binary takes the
# same flags (cmake/release.cmake) but is made position-independent its own way, since a static
# PIE is linked differently.
option(TOLLCALLER_HARDENING "Harden release builds (PIE, stack protector, fortify, RELRO, BIND_NOW)" ON)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# tollcaller_hardening_flags(<compile var> <link var>): the hardening flags of every build that
# is hardened, as compile and link options, without the position-independence, which each build
# chooses for itself. Fortify is left out of Debug builds, where it would not work.
function(tollcaller_hardening_flags compile_var link_var)
  # Some toolchains define _FORTIFY_SOURCE already; undefining it first keeps -Werror builds
  # free of a redefinition warning.
  set(compile "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
              "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  # -fcf-protection exists on x86 only: the check leaves it out of the arm64 build.
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TOLLCALLER_HAS${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND compile ${flag})
    endif()
  endforeach()
  set(link "")
  # RELRO, BIND_NOW and the stack's note are ELF linker settings; Apple's linker has none of
  # them (nor needs them). Every object already asks for a stack that is not executable; the
  # option makes an object that forgot fail safe rather than open.
  if(NOT APPLE)
    set(link LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
  endif()
  set(${compile_var} "${compile}" PARENT_SCOPE)
  set(${link_var} "${link}" PARENT_SCOPE)
endfunction()

if(TOLLCALLER_HARDENING AND NOT TOLLCALLER_SANITIZE AND NOT TOLLCALLER_FUZZ AND NOT TOLLCALLER_STATIC)
  set(tollcaller_release "$<CONFIG:Release,RelWithDebInfo>")

  check_pie_supported(OUTPUT_VARIABLE tollcaller_pie_message LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()

  tollcaller_hardening_flags(tollcaller_hardening_compile tollcaller_hardening_link)
  foreach(flag IN LISTS tollcaller_hardening_compile)
    add_compile_options("$<${tollcaller_release}:${flag}>")
  endforeach()
  foreach(flag IN LISTS tollcaller_hardening_link)
    add_link_options("$<${tollcaller_release}:${flag}>")
  endforeach()
endif()
