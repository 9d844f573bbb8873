# Cofrix's tests: the core, the Qt window (under a virtual X server), and the program itself.
target_sources(tests_${dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/backup/apoio_cofrix.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/backup/apoio_cofrix_linux.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/backup/apoio_qt.cpp)
target_link_libraries(tests_${dir} PRIVATE cofrixcore cofrixqt Qt6::Widgets Qt6::Test)
target_compile_definitions(tests_${dir} PRIVATE COFRIX_CAPTURAS="${CMAKE_BINARY_DIR}/screenshots")
add_dependencies(tests_${dir} cofrix)
