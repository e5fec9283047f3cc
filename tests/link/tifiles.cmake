# The .8xp tests read every file back with libtifiles2 (Debian package
# libtifiles-dev), found through pkg-config. Without it the test binary still
# builds, and the tests that need it fail saying what to install.
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TIFILES IMPORTED_TARGET tifiles2)
endif()
if(TIFILES_FOUND)
  target_link_libraries(quorvex_tests PRIVATE PkgConfig::TIFILES)
  target_compile_definitions(quorvex_tests PRIVATE QUORVEX_HAVE_TIFILES=1)
else()
  message(WARNING "libtifiles2 not found (apt-get install -y libtifiles-dev pkg-config): the .8xp tests will fail")
endif()
target_sources(quorvex_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tifiles_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/appcheck.cpp)
