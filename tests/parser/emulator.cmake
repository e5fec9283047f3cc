# The emulator test runs assembled routines on libz80ex (Debian package
# libz80ex-dev). Without the library the test binary still builds, and a
# failing test says what to install.
find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
find_library(Z80EX_LIBRARY z80ex)
if(Z80EX_INCLUDE_DIR AND Z80EX_LIBRARY)
  target_include_directories(quorvex_tests PRIVATE ${Z80EX_INCLUDE_DIR})
  target_link_libraries(quorvex_tests PRIVATE ${Z80EX_LIBRARY})
  target_compile_definitions(quorvex_tests PRIVATE QUORVEX_HAVE_Z80EX=1)
else()
  message(WARNING "libz80ex not found (apt-get install -y libz80ex-dev): the emulator test will fail")
endif()
