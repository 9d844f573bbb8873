add_dependencies(tests_${dir} zelvora)
