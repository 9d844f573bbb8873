# The keyring cases run inside a private D-Bus session with a throwaway gnome-keyring.
# The locked-keyring case gets a session of its own, since it leaves the keyring locked.
foreach(suite Cofre CofreBloqueado)
  add_test(NAME payments_${suite}_chaveiro_privado
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/com_cofre.sh $<TARGET_FILE:tests_${dir}>
            --gtest_filter=${suite}.*)
  set_tests_properties(payments_${suite}_chaveiro_privado PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "ZV_TESTES=1")
endforeach()
