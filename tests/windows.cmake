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
  # A path relative to the build folder: to a Windows program a Unix path is not absolute, and
  # Google Test would put it under the working folder.
  add_test(NAME ${nome} COMMAND ${nome} ${filtro} --gtest_output=xml:resultados/${nome}.xml
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${nome} PROPERTIES TIMEOUT 300 ENVIRONMENT "ZV_TESTES=1")
endfunction()

set(T ${CMAKE_CURRENT_SOURCE_DIR})
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# The test support without the database: files, the recording report, the fakes of the
# outside peers (HTTPS with its own CA), raw loopback sockets, and the simulated relay and
# gateway of tools/zelvora-simulador; support/windows holds what differs from Linux.
file(GLOB ZV_SUPPORT_WINDOWS CONFIGURE_DEPENDS ${T}/support/windows/*.cpp)
add_library(zvtestsupport_win STATIC
  ${T}/support/arquivos_teste.cpp ${T}/support/relatorio_teste.cpp ${T}/support/servidor_fake.cpp
  ${T}/support/fake_gateway.cpp ${T}/support/fake_pagamentos.cpp ${T}/support/fake_relay_ia.cpp
  ${T}/support/fake_relay_fila.cpp ${T}/support/simulador.cpp ${T}/support/assistente_demo.cpp
  ${T}/support/padroes_de_fora.cpp ${ZV_SUPPORT_WINDOWS})
target_link_libraries(zvtestsupport_win PUBLIC zvcore GTest::gtest PkgConfig::HTTPLIB PkgConfig::QRENCODE
  OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32 advapi32)
target_compile_definitions(zvtestsupport_win PUBLIC ZV_FONTES="${CMAKE_SOURCE_DIR}" ZV_BIN="${CMAKE_BINARY_DIR}/bin")

# Rules, JSON, the HTTP client against the fakes and raw sockets, TLS verification and client
# certificates, ini files and the day log.
# The Unix side of ini files and logs (modes under umask, links, named pipes, the user nobody)
# is in *_linux_test.cpp. Windows makes new log folders and files owner-only but leaves the
# access list of existing ones as it was (and wine cannot change one: SetSecurityInfo succeeds
# and does nothing): the case with an old log open to everyone is Linux's.
zv_teste_windows(tests_common_win FONTES
  ${T}/common/datahora_test.cpp ${T}/common/helpers_texto_test.cpp ${T}/common/helpers_valor_test.cpp
  ${T}/common/json_test.cpp ${T}/common/regex_test.cpp ${T}/common/http_test.cpp ${T}/common/ini_test.cpp
  ${T}/common/arquivo_log_test.cpp ${T}/plataforma/windows/tls_windows_test.cpp
  FILTRO "-ArquivoLog.PastaEArquivoAntigosAbertosATodosSaoFechados")
target_link_libraries(tests_common_win PRIVATE zvtestsupport_win GTest::gtest_main)

zv_teste_windows(tests_assistant_win FONTES
  ${T}/assistant/busca_regras_test.cpp ${T}/assistant/ferramentas_test.cpp ${T}/assistant/ia_test.cpp
  ${T}/assistant/pedidos_regras_test.cpp ${T}/assistant/prompt_test.cpp ${T}/assistant/taxa_entrega_test.cpp)
target_link_libraries(tests_assistant_win PRIVATE zvtestsupport_win GTest::gtest_main)

zv_teste_windows(tests_engine_win FONTES
  ${T}/engine/atendentes_test.cpp ${T}/engine/fila_regras_test.cpp ${T}/engine/padroes_de_fora_test.cpp
  ${T}/engine/repeticao_test.cpp ${T}/engine/retencao_log_test.cpp)
target_link_libraries(tests_engine_win PRIVATE zvtestsupport_win GTest::gtest_main)

# The WhatsApp gateway against its fake.
zv_teste_windows(tests_whatsapp_win FONTES ${T}/whatsapp/gateway_test.cpp ${T}/whatsapp/gateway_sem_url_test.cpp)
target_link_libraries(tests_whatsapp_win PRIVATE zvtestsupport_win GTest::gtest_main)

# Payment rules, Pix, the card API and Efí Pix against the providers' fakes, the credential
# readers (the Secret Service cases are Linux's: credenciais_chaveiro_test.cpp).
# The C runtime's TZ takes only the "XXX3" form, not POSIX rules ("<-03>3", "CET-1CEST,M3.5.0..."):
# the cases that set TZ so run on Linux only.
zv_teste_windows(tests_payments_win FONTES ${T}/payments/pagamentos_regras_test.cpp ${T}/payments/pix_test.cpp
  ${T}/payments/cartao_api_test.cpp ${T}/payments/pix_efi_test.cpp ${T}/payments/credenciais_test.cpp
  FILTRO "-PagamentosComum.Datas")
target_link_libraries(tests_payments_win PRIVATE zvtestsupport_win GTest::gtest_main)

# Cofrix without the server and the window: Cofrix.ini, the save checks, its log, the schedule,
# host and port of Banco.ini, the single-instance lock, the service manager's answers. Where an
# installed copy keeps its files on Linux (pasta_linux_test.cpp) is Linux's.
# A failed run takes the stop requests back with a hidden window; wine then starts its desktop
# process, which would keep ctest's output open until the time-out: that case is Linux's here.
if(TARGET cofrixcore)
  zv_teste_windows(tests_backup_win FONTES ${T}/backup/config_test.cpp ${T}/backup/regras_test.cpp
    ${T}/backup/apoio_cofrix.cpp FILTRO "-CofrixAgenda.RunFalhoMarcaUmIntervaloDepoisDoFim")
  target_link_libraries(tests_backup_win PRIVATE cofrixcore zvtestsupport_win GTest::gtest_main)
endif()

# The Windows pieces of plataforma/, with a stand-in DLL for the Firebird client loader, and
# the named lock and signal contract that Linux runs too.
add_library(zv_dll_substituta SHARED ${T}/plataforma/windows/dll_substituta.cpp)
set_target_properties(zv_dll_substituta PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
zv_teste_windows(tests_plataforma_win FONTES ${T}/plataforma/windows/plataforma_windows_test.cpp
  ${T}/plataforma/sistema_contrato_test.cpp)
add_dependencies(tests_plataforma_win zv_dll_substituta)

# The QR window against the fake gateway, with its screenshots (build-win/screenshots).
zv_teste_windows(tests_shell_win FONTES ${T}/shell/qr_test.cpp ${T}/shell/apoio_janela_comum.cpp
  ${T}/shell/windows/apoio_janela_windows.cpp)
target_link_libraries(tests_shell_win PRIVATE zelvoraqt zvtestsupport_win Qt6::Widgets GTest::gtest_main)
target_compile_definitions(tests_shell_win PRIVATE ZELVORA_CAPTURAS="screenshots")

# A console parent for the window programs in packaging/windows/testar.sh (Ctrl+C reaches a
# window program only through a console it is attached to).
add_executable(zv_console_pai ${T}/plataforma/windows/console_pai.cpp)
target_link_options(zv_console_pai PRIVATE -municode)
