# Windows: the test programs that need no database, cross-built and run under wine by
# packaging/windows/testar.sh (ctest, with CMAKE_CROSSCOMPILING_EMULATOR). The database tests
# stay on Linux: no Windows Firebird client library can be had here. One ctest test per
# program (each wine start costs time); a case that cannot run on Windows is excluded below,
# with the reason.
find_package(GTest REQUIRED)

function(zv_teste_windows nome)
  cmake_parse_arguments(T "" "FILTRO" "FONTES" ${ARGN})
  add_executable(${nome} ${T_FONTES})
  target_link_libraries(${nome} PRIVATE zvcore GTest::gtest)
  target_compile_definitions(${nome} PRIVATE ZV_FONTES="${CMAKE_SOURCE_DIR}" ZV_BIN="${CMAKE_BINARY_DIR}/bin")
  set(filtro "")
  if(T_FILTRO)
    set(filtro "--gtest_filter=${T_FILTRO}")
  endif()
  add_test(NAME ${nome} COMMAND ${nome} ${filtro} --gtest_output=xml:${CMAKE_BINARY_DIR}/resultados/${nome}.xml)
  set_tests_properties(${nome} PROPERTIES TIMEOUT 300 ENVIRONMENT "ZV_TESTES=1")
endfunction()

set(T ${CMAKE_CURRENT_SOURCE_DIR})
zv_teste_windows(tests_common_win FONTES
  ${T}/common/datahora_test.cpp ${T}/common/helpers_texto_test.cpp ${T}/common/helpers_valor_test.cpp
  ${T}/common/json_test.cpp ${T}/common/regex_test.cpp)
target_link_libraries(tests_common_win PRIVATE GTest::gtest_main)

zv_teste_windows(tests_assistant_win FONTES
  ${T}/assistant/busca_regras_test.cpp ${T}/assistant/ferramentas_test.cpp
  ${T}/assistant/pedidos_regras_test.cpp ${T}/assistant/prompt_test.cpp ${T}/assistant/taxa_entrega_test.cpp)
target_link_libraries(tests_assistant_win PRIVATE GTest::gtest_main)

zv_teste_windows(tests_engine_win FONTES ${T}/engine/fila_regras_test.cpp)
target_link_libraries(tests_engine_win PRIVATE GTest::gtest_main)

# The C runtime's TZ takes only the "XXX3" form, not POSIX rules ("<-03>3", "CET-1CEST,M3.5.0..."):
# the cases that set TZ so run on Linux only.
zv_teste_windows(tests_payments_win FONTES ${T}/payments/pagamentos_regras_test.cpp ${T}/payments/pix_test.cpp
  FILTRO "-PagamentosComum.Datas")
target_link_libraries(tests_payments_win PRIVATE GTest::gtest_main)

# The Windows pieces of plataforma/, with a stand-in DLL for the Firebird client loader.
add_library(zv_dll_substituta SHARED ${T}/plataforma/windows/dll_substituta.cpp)
set_target_properties(zv_dll_substituta PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
zv_teste_windows(tests_plataforma_win FONTES ${T}/plataforma/windows/plataforma_windows_test.cpp)
add_dependencies(tests_plataforma_win zv_dll_substituta)

# TLS and client certificates against the HTTPS fake of the test support, on 127.0.0.1.
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
zv_teste_windows(tests_tls_win FONTES ${T}/plataforma/windows/tls_windows_test.cpp ${T}/support/servidor_fake.cpp)
target_link_libraries(tests_tls_win PRIVATE GTest::gtest_main PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)

# A console parent for the window programs in packaging/windows/testar.sh (Ctrl+C reaches a
# window program only through a console it is attached to).
add_executable(zv_console_pai ${T}/plataforma/windows/console_pai.cpp)
target_link_options(zv_console_pai PRIVATE -municode)
