# The libFuzzer build (ZR_BUILD_FUZZ, clang only, in a build folder of its own): every library is
# instrumented for coverage and built with AddressSanitizer and UndefinedBehaviorSanitizer; only
# the fuzz targets link the fuzzer's own main.
if(ZR_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZR_BUILD_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(ZR_SANITIZE)
    message(FATAL_ERROR "ZR_BUILD_FUZZ brings its own sanitizers; leave ZR_SANITIZE empty")
  endif()
  message(STATUS "Building the fuzz targets")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
