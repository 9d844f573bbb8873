add_dependencies(tests_${dir} zelvora)
# The end-to-end cases once more with a single turn worker (one batch after the other).
gtest_discover_tests(tests_shell TEST_PREFIX "UmAUm." TEST_FILTER "PontaAPonta.*" DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "ZV_TESTES=1;ZV_TESTE_SIMULTANEOS=1")
