# The front end, packed into the program: the host tool that packs a folder, the runtime that
# reads the packed table, and the table itself (brinvale_assets, which the window links).
#
# BRINVALE_FRONTEND_DIST names a ready output folder to embed instead of building the front
# end with npm (e.g. a small fixture, or a folder built elsewhere).

enable_language(ASM)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_package(PNG REQUIRED)

set(BRINVALE_FRONTEND_DIST "" CACHE PATH
    "An already built front-end output folder to embed; empty builds frontend/ with npm")
set(BRINVALE_ASSET_QUALITY 11 CACHE STRING "Brotli quality of the embedded assets (0-11)")

# The host tool.
file(GLOB BRINVALE_EMBED_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_assets/*.cpp)
add_executable(embed_assets ${BRINVALE_EMBED_TOOL_SOURCES})
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC PNG::PNG OpenSSL::Crypto
                      Threads::Threads)

# Reading a table and answering page requests from it; any generated table links this.
file(GLOB BRINVALE_ASSET_RUNTIME_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/assets/*.cpp)
add_library(brinvale_assets_runtime STATIC ${BRINVALE_ASSET_RUNTIME_SOURCES})
target_include_directories(brinvale_assets_runtime PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(brinvale_assets_runtime PUBLIC brinvale_core PkgConfig::BROTLIDEC)

# brinvale_embed_assets(<target> FOLDER <dir> FUNCTION <name> [DEPENDS files...]
#                       [WINDOW_ICON png DEFAULT_WINDOW_ICON png])
# Packs FOLDER into the static library <target>, which defines
# `const EmbeddedAssetTable& brinvale::platform::assets::<FUNCTION>()` and, with the icons,
# the window icon functions.
function(brinvale_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FOLDER;FUNCTION;WINDOW_ICON;DEFAULT_WINDOW_ICON"
                        "DEPENDS")
  set(out ${CMAKE_BINARY_DIR}/generated/${target})
  set(args --input ${ARG_FOLDER} --output ${out} --name ${target} --function ${ARG_FUNCTION}
      --quality ${BRINVALE_ASSET_QUALITY})
  set(deps embed_assets ${ARG_DEPENDS})
  if(ARG_WINDOW_ICON)
    list(APPEND args --window-icon ${ARG_WINDOW_ICON} --default-window-icon ${ARG_DEFAULT_WINDOW_ICON})
    list(APPEND deps ${ARG_WINDOW_ICON} ${ARG_DEFAULT_WINDOW_ICON})
  endif()
  add_custom_command(
    OUTPUT ${out}/${target}.cpp ${out}/${target}_blob.S ${out}/${target}.bin
    COMMAND embed_assets ${args}
    DEPENDS ${deps}
    COMMENT "Embedding ${ARG_FOLDER}"
    VERBATIM)
  set_source_files_properties(${out}/${target}_blob.S PROPERTIES OBJECT_DEPENDS ${out}/${target}.bin)
  add_library(${target} STATIC ${out}/${target}.cpp ${out}/${target}_blob.S)
  target_link_libraries(${target} PUBLIC brinvale_assets_runtime)
endfunction()

set(BRINVALE_FRONTEND ${CMAKE_SOURCE_DIR}/frontend)
if(BRINVALE_FRONTEND_DIST)
  set(BRINVALE_ASSET_FOLDER ${BRINVALE_FRONTEND_DIST})
  file(GLOB_RECURSE BRINVALE_ASSET_DEPENDS CONFIGURE_DEPENDS ${BRINVALE_FRONTEND_DIST}/*)
else()
  set(BRINVALE_ASSET_FOLDER ${BRINVALE_FRONTEND}/.output/public)
  file(GLOB_RECURSE BRINVALE_FRONTEND_SOURCES CONFIGURE_DEPENDS
       ${BRINVALE_FRONTEND}/app/* ${BRINVALE_FRONTEND}/public/*)
  list(APPEND BRINVALE_FRONTEND_SOURCES ${BRINVALE_FRONTEND}/nuxt.config.ts
       ${BRINVALE_FRONTEND}/package.json ${BRINVALE_FRONTEND}/package-lock.json)
  find_program(BRINVALE_NPM npm REQUIRED)
  set(stamp ${CMAKE_BINARY_DIR}/generated/frontend.stamp)
  # npm ci only when node_modules is missing or older than the lock file.
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND sh -c "if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then \"$0\" ci; fi" ${BRINVALE_NPM}
    COMMAND ${BRINVALE_NPM} run generate
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${BRINVALE_FRONTEND}
    DEPENDS ${BRINVALE_FRONTEND_SOURCES}
    COMMENT "Building the front end"
    VERBATIM)
  set(BRINVALE_ASSET_DEPENDS ${stamp})
endif()

brinvale_embed_assets(brinvale_assets
  FOLDER ${BRINVALE_ASSET_FOLDER}
  FUNCTION embedded_assets
  DEPENDS ${BRINVALE_ASSET_DEPENDS}
  WINDOW_ICON ${BRINVALE_FRONTEND}/public/icon.png
  DEFAULT_WINDOW_ICON ${BRINVALE_FRONTEND}/public/icons/32x32.png)

if(BRINVALE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()

  set(BRINVALE_ASSET_FIXTURE ${CMAKE_SOURCE_DIR}/tests/platform/assets/fixture)
  file(GLOB_RECURSE BRINVALE_ASSET_FIXTURE_FILES CONFIGURE_DEPENDS ${BRINVALE_ASSET_FIXTURE}/*)
  brinvale_embed_assets(brinvale_asset_fixture
    FOLDER ${BRINVALE_ASSET_FIXTURE}
    FUNCTION fixture_assets
    DEPENDS ${BRINVALE_ASSET_FIXTURE_FILES})

  file(GLOB BRINVALE_ASSET_TEST_SOURCES CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/tests/platform/assets/*_test.cpp)
  add_executable(brinvale_asset_tests ${BRINVALE_ASSET_TEST_SOURCES}
    ${CMAKE_SOURCE_DIR}/tools/embed_assets/inline_scripts.cpp
    ${CMAKE_SOURCE_DIR}/tools/embed_assets/brotli_stream.cpp
    ${CMAKE_SOURCE_DIR}/tools/embed_assets/png_rgba.cpp)
  target_include_directories(brinvale_asset_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/embed_assets
                             ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(brinvale_asset_tests PRIVATE
    BRINVALE_ASSET_FIXTURE="${BRINVALE_ASSET_FIXTURE}"
    BRINVALE_ASSET_FIXTURE_BLOB="${CMAKE_BINARY_DIR}/generated/brinvale_asset_fixture/brinvale_asset_fixture.bin"
    BRINVALE_ASSET_QUALITY=${BRINVALE_ASSET_QUALITY})
  target_link_libraries(brinvale_asset_tests PRIVATE brinvale_assets brinvale_asset_fixture
                        PkgConfig::BROTLIENC PNG::PNG OpenSSL::Crypto GTest::gtest GTest::gtest_main)
  gtest_discover_tests(brinvale_asset_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endif()
