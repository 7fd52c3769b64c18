# Cross-building for 64-bit ARM on an x86-64 Debian machine with Debian's cross toolchain
# (crossbuild-essential-arm64) and the :arm64 library packages installed by multiarch.
# Binaries run at build time (the icon tool) and by CTest go through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# The multiarch libraries live beside the host's under /, so the search stays there but
# takes programs from the host and libraries from the arm64 folders only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Qt's tools (moc, uic, rcc) are the host's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# The package is for arm64.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
