# Zelvora's shell: the command line and start-up, the operating-system services, the windows
# (under a virtual X server with a tray host) and the real program, windowed and headless.
target_sources(tests_${dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell/apoio_janela.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/apoio_janela_comum.cpp)
target_link_libraries(tests_${dir} PRIVATE zelvoraqt Qt6::Widgets Qt6::Test)
target_compile_definitions(tests_${dir} PRIVATE ZELVORA_CAPTURAS="${CMAKE_BINARY_DIR}/screenshots")
add_dependencies(tests_${dir} zelvora)
# The end-to-end cases once more with a single turn worker (one batch after the other).
gtest_discover_tests(tests_shell TEST_PREFIX "UmAUm." TEST_FILTER "PontaAPonta.*" DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "ZV_TESTES=1;ZV_TESTE_SIMULTANEOS=1")
# The demo, run as a whole beside another Zelvora.
add_dependencies(tests_${dir} zelvora-demo)
