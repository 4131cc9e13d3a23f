# Cross build for 64-bit ARM Linux with Debian's cross toolchain (crossbuild-essential-arm64)
# and the arm64 libraries of a multiarch system (libssl-dev:arm64 and the like).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Run the target's programs (try_run, tests) under the emulator where it is installed.
find_program(TOLLCALLER_QEMU_AARCH64 qemu-aarch64-static)
if(TOLLCALLER_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLLCALLER_QEMU_AARCH64})
endif()
