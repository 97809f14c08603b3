# AES-GCM of our Mbed TLS build on 64-bit Arm: the library's AES and GCM sources as tools/setup-deps patched them,
# with the options of our configuration that shape those paths, and tests/net/aarch64/gcm.cpp, cross-built and run
# under qemu-aarch64 with every processor feature it emulates. Skipped without the cross compiler or qemu.
set(KV_MBEDTLS_SRC "${KV_DEPS_DIR}/apt/src/mbedtls/src")
find_program(KV_AARCH64_CC aarch64-linux-gnu-gcc)
find_program(KV_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(KV_QEMU_AARCH64 qemu-aarch64)
set(_why "")
if(NOT KV_AARCH64_CC OR NOT KV_AARCH64_CXX)
  set(_why "no aarch64-linux-gnu-gcc and g++ (package g++-aarch64-linux-gnu)")
elseif(NOT KV_QEMU_AARCH64)
  set(_why "no qemu-aarch64 (package qemu-user)")
elseif(NOT EXISTS "${KV_MBEDTLS_SRC}/library/gcm.c")
  set(_why "no Mbed TLS source tree in ${KV_MBEDTLS_SRC} (tools/setup-deps leaves it there)")
endif()

if(_why)
  add_test(NAME aarch64.net_gcm COMMAND sh -c "echo 'skipped: ${_why}'; exit 77")
  set_tests_properties(aarch64.net_gcm PROPERTIES SKIP_RETURN_CODE 77 LABELS aarch64)
  return()
endif()

set(_dir "${CMAKE_BINARY_DIR}/aarch64")
file(MAKE_DIRECTORY "${_dir}")
# The modules the test needs, plus whichever of these our configuration turns on or off.
set(_opts MBEDTLS_HAVE_ASM MBEDTLS_AES_C MBEDTLS_AESNI_C MBEDTLS_AESCE_C MBEDTLS_CIPHER_C MBEDTLS_GCM_C
  MBEDTLS_GCM_LARGE_TABLE MBEDTLS_GCM_ALT MBEDTLS_AES_ALT MBEDTLS_AES_ROM_TABLES MBEDTLS_AES_FEWER_TABLES
  MBEDTLS_AES_ONLY_128_BIT_KEY_LENGTH MBEDTLS_AES_USE_HARDWARE_ONLY MBEDTLS_BLOCK_CIPHER_NO_DECRYPT)
set(_conf "${KV_MBEDTLS_DIR}/include/mbedtls/mbedtls_config.h")
file(STRINGS "${_conf}" _defs REGEX "^[ \t]*#define[ \t]+MBEDTLS_[A-Z0-9_]+[ \t]*$")
set(_cfg "/* Made by cmake/aarch64.cmake from ${_conf}. */\n")
foreach(_d ${_defs})
  string(REGEX REPLACE "^[ \t]*#define[ \t]+([A-Z0-9_]+).*" "\\1" _name "${_d}")
  if(_name IN_LIST _opts)
    string(APPEND _cfg "#define ${_name}\n")
  endif()
endforeach()
file(WRITE "${_dir}/kv_gcm_config.h.new" "${_cfg}")
configure_file("${_dir}/kv_gcm_config.h.new" "${_dir}/kv_gcm_config.h" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_conf}")

set(_flags -O2 -Wall -Wextra -I${KV_MBEDTLS_SRC}/include -I${KV_MBEDTLS_SRC}/library -I${_dir}
  "-DMBEDTLS_CONFIG_FILE=\"kv_gcm_config.h\"")
set(_objs "")
foreach(_s gcm aes aesce cipher cipher_wrap platform_util constant_time)
  add_custom_command(OUTPUT "${_dir}/${_s}.o"
    COMMAND ${KV_AARCH64_CC} -std=c99 ${_flags} -c "${KV_MBEDTLS_SRC}/library/${_s}.c" -o "${_dir}/${_s}.o"
    DEPENDS "${KV_MBEDTLS_SRC}/library/${_s}.c" "${_dir}/kv_gcm_config.h" VERBATIM)
  list(APPEND _objs "${_dir}/${_s}.o")
endforeach()
set(_test "${CMAKE_SOURCE_DIR}/tests/net/aarch64/gcm.cpp")
add_custom_command(OUTPUT "${_dir}/t_net_gcm.o"
  COMMAND ${KV_AARCH64_CXX} -std=c++20 ${_flags} -c "${_test}" -o "${_dir}/t_net_gcm.o"
  DEPENDS "${_test}" "${_dir}/kv_gcm_config.h" VERBATIM)
add_custom_command(OUTPUT "${_dir}/t_net_gcm"
  COMMAND ${KV_AARCH64_CXX} -static "${_dir}/t_net_gcm.o" ${_objs} -o "${_dir}/t_net_gcm"
  DEPENDS "${_dir}/t_net_gcm.o" ${_objs} VERBATIM)
add_custom_target(t_aarch64_net_gcm ALL DEPENDS "${_dir}/t_net_gcm")
add_test(NAME aarch64.net_gcm COMMAND ${KV_QEMU_AARCH64} -cpu max "${_dir}/t_net_gcm")
set_tests_properties(aarch64.net_gcm PROPERTIES TIMEOUT 120 LABELS aarch64)
