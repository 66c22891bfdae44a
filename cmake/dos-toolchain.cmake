# DEMO.EXE (`make dos`): the host's g++ compiling 32-bit code for an i486 without its C
# library, and GNU ld linking a freestanding image at address 0 that the DOS start-up
# loads and relocates (src/platform/dos/). The host's 32-bit headers (g++-multilib) give
# the declarations; src/platform/dos/runtime/ gives the functions behind them.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i486)
set(PALIMOREVANS_DOS ON CACHE BOOL "Build DEMO.EXE for DOS" FORCE)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Nothing of the host's may be linked, so the compiler checks build a library, not a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# i486: the dynamic core of DOSBox runs it, and i686's cmov and SSE crash it. The x87 does
# the floating point (at 53-bit precision, set by the runtime's start); -ffloat-store
# rounds every stored double and float as SSE would. The image is relocated, not
# position-independent; interrupt handlers and the start-up share the one flat stack.
set(PALIMOREVANS_DOS_COMMON_FLAGS
    "-m32 -march=i486 -mfpmath=387 -ffloat-store -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-delete-null-pointer-checks --param=min-pagesize=0 -mstringop-strategy=loop")
set(CMAKE_C_FLAGS_INIT "${PALIMOREVANS_DOS_COMMON_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PALIMOREVANS_DOS_COMMON_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# -O2, as tests/x87 checks the x87's pictures against the desktop's.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
